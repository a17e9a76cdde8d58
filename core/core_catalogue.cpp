/*
 * Fills the list of flash loaders and keeps the index of the selected one, which the task entry
 * points reach through selectedLoader().
 */
#include <QCoreApplication>

#include "core/Core.h"
#include "base/debug_line.h"
#include "probe/arm_debug.h"

void Core::findFlashLoaders(QString folder)
{
    QStringList refusals;
    loaderList = readFlashLoaderDirectory(QCoreApplication::applicationDirPath() + QLatin1Char('/') + folder, refusals);
    // An index kept from the old list could point at a different loader; 0 selects the first, and
    // with an empty list selectedLoader() returns null.
    selectedLoaderIndex = 0;
    for (const QString& refusal : qAsConst(refusals))
        ShowMessage(refusal);
    for (const FlashLoaderInfo& info : qAsConst(loaderList)) {
        debugLine("Emit name = " + info.name);
        emit qmlAddFlashLoader(info.name, info.args_doc);
    }
}

void Core::setFlashLoader(QString name)
{
    // The first exact match wins; an unknown name leaves the earlier selection in place and emits
    // nothing.
    for (int index = 0; index < loaderList.size(); ++index) {
        if (loaderList[index].name != name)
            continue;
        selectedLoaderIndex = static_cast<quint8>(index);
        debugLine("Set flashloader name: " + name + " num = " + QString::number(index));
        emit qmlUartPresent(loaderList[index].uart);
        return;
    }
}

QStringList Core::availableFlashLoaders()
{
    QStringList names;
    for (const FlashLoaderInfo& info : qAsConst(loaderList))
        names.append(info.name);
    return names;
}

QString Core::selectedFlashBase()
{
    const FlashLoaderInfo* loader = selectedLoader();
    return loader == nullptr ? QString() : armdbg::hexWord(loader->flash_base);
}

QString Core::selectedFlashSize()
{
    const FlashLoaderInfo* loader = selectedLoader();
    // Decimal digits, because saveDataToFile() parses its size with toUInt(): 65536 bytes become
    // "65536".
    return loader == nullptr ? QString() : QString::number(loader->totalSize);
}
