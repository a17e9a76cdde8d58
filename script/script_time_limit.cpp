/*
 * Interrupts a script engine from a watcher thread once the limit passes, unless the destructor
 * wakes that thread first.
 */
#include "script/script_time_limit.h"

#include <chrono>

ScriptTimeLimit::ScriptTimeLimit(QJSEngine& scriptEngine, int limitMs) : engine(scriptEngine)
{
    engine.setInterrupted(false);
    watcher = std::thread([this, limitMs] {
        std::unique_lock<std::mutex> held(lock);
        if (!finished.wait_for(held, std::chrono::milliseconds(limitMs), [this] { return done; })) {
            interrupted = true;
            this->engine.setInterrupted(true);
        }
    });
}

ScriptTimeLimit::~ScriptTimeLimit()
{
    {
        std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    finished.notify_one();
    // Joined before the flag is cleared, so a late interrupt cannot stay set for the engine's next
    // script.
    watcher.join();
    engine.setInterrupted(false);
}

bool ScriptTimeLimit::reached() const
{
    std::lock_guard<std::mutex> held(lock);
    return interrupted;
}
