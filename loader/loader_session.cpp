// The loader image of a task: opening it and looking its symbols up.

#include "loader/loader_session.h"

LoaderSession::LoaderSession(TargetAccess& targetAccess, const DapLink& probeLink, Hooks taskHooks)
    : access(targetAccess), link(probeLink), hooks(std::move(taskHooks))
{}

bool LoaderSession::open(const FlashLoaderInfo* description)
{
    // setFileName must not be called on an open QFile, so the old image goes first.
    close();
    loader = description;
    file.setFileName(loader ? loader->exe : QString());
    return image.open(&file);
}

void LoaderSession::close()
{
    // The reader was opened on `file`, so it is closed before the file under it.
    image.close();
    file.close();
}

quint32 LoaderSession::symbol(const char* name, quint8 type) const
{
    return image.findSymbol(QLatin1String(name), type);
}

quint32 LoaderSession::flashBreak() const { return symbol("FlashBreak", elfFile::SymbolFunction); }
