#pragma once

// The target-access lock: one per process. It keeps a multi-command sequence of one thread
// (CSW/TAR/DRW, halt-transfer-run, an SWO poll) from being split by the other thread's.
// Always taken before the HID lock, never while holding it. A std::mutex, like the HID lock: its
// hand-overs between threads are visible to ThreadSanitizer, a contended QMutex's are not.

#include <mutex>

std::mutex& targetAccessLock();
