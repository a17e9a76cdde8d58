// The loader image of a task: opening it and looking its symbols up.

#include "loader/loader_session.h"

LoaderSession::LoaderSession(cmsisdap& access, Progress onProgress, StopAsked onStopAsked)
    : target(access), progress(std::move(onProgress)), stopAsked(std::move(onStopAsked))
{
}

bool LoaderSession::open(const FlashLoaderInfo* description)
{
    close();
    loader = description;
    file.setFileName(loader ? loader->exe : QString());
    return image.open(&file);
}

void LoaderSession::close()
{
    image.close();
    file.close();
}

quint32 LoaderSession::symbol(const char* name, quint8 type) const
{
    return image.findSymbol(QLatin1String(name), type);
}

quint32 LoaderSession::flashBreak() const { return symbol("FlashBreak", elfFile::SymbolFunction); }
