// Event scripts: one engine for Core's life with the globals "dap" and "event", and the run of
// one script file before a task.

#include <QDebug>
#include <QJSValue>

#include "core/Core.h"
#include "base/debug_line.h"
#include "base/shown_name.h"
#include "script/scriptFunc.h"
#include "script/script_texts.h"
#include "script/script_time_limit.h"

namespace {
const QString kNoEvent = QStringLiteral("none");
}

void Core::publishScriptGlobals()
{
    // Without a parent the engine owns the object it wraps: both live as long as Core.
    scriptObject = new scriptFunc(dap);
    scriptEngine.globalObject().setProperty(QStringLiteral("dap"), scriptEngine.newQObject(scriptObject));
    scriptEngine.globalObject().setProperty(QStringLiteral("event"), kNoEvent);
    connect(scriptObject, &scriptFunc::ShowInfoMessage, this, &Core::ShowMessage);
}

void Core::setScriptTimeLimit(int limitMs) { scriptTimeLimitMs = limitMs; }

bool Core::runScript(QString fileName)
{
    // A running capture owns the open probe: the script uses it as it is and leaves it open,
    // since closing it would end the capture under its polling.
    const bool captureOwnsProbe = isSwoRun() && dap.probeOpen;
    if (!captureOwnsProbe) {
        if (!dap.probeOpen && !dap._dapOpen())
            return false;
        if (!dap._connectTarget()) {
            dap._dapClose();
            return false;
        }
    }
    if (fileName.isEmpty())
        return false;
    debugLine(QStringLiteral(">>> Run script"));
    debugLine("Script file name: " + fileName);

    scriptFile.setFileName(fileName);
    if (!scriptFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        debugLine(QStringLiteral("Fail to open file"));
        return false;
    }
    const QString program = QString::fromLocal8Bit(scriptFile.readAll());
    scriptFile.close();

    QJSValue result;
    bool timedOut = false;
    {
        ScriptTimeLimit limit(scriptEngine, scriptTimeLimitMs);
        result = scriptEngine.evaluate(program, fileName, 1);
        timedOut = limit.reached();
    }
    if (timedOut) {
        qWarning().noquote() << "Script stopped after its time limit of" << scriptTimeLimitMs << "ms:" << fileName;
        ShowMessage(scripttexts::kScriptTimedOut);
    } else if (result.isError()) {
        // The task goes on, but the user learns that the script did not do its part, and where.
        ShowMessage(scripttexts::kScriptError.arg(shownName(fileName))
                        .arg(result.property(QStringLiteral("lineNumber")).toInt())
                        .arg(result.toString()));
    }
    debugLine(">>> Stop script, result = " + result.toString());
    if (!captureOwnsProbe)
        dap._dapClose();
    return true;
}
