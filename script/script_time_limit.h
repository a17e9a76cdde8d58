#pragma once

// Interrupts a script that runs longer than its limit: the engine is told from a thread of
// its own, since the script occupies the thread that evaluates it.

#include <QJSEngine>
#include <condition_variable>
#include <mutex>
#include <thread>

class ScriptTimeLimit
{
public:
    ScriptTimeLimit(QJSEngine& scriptEngine, int limitMs);
    ~ScriptTimeLimit();
    ScriptTimeLimit(const ScriptTimeLimit&) = delete;
    ScriptTimeLimit& operator=(const ScriptTimeLimit&) = delete;

    // The script was stopped because its time ran out.
    bool reached() const;

private:
    QJSEngine& engine;
    mutable std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool interrupted = false;
    std::thread watcher;
};
