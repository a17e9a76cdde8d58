#pragma once

#include "loader/flash_loader_info.h"

class TargetAccess;

// Whether main flash may be read plainly on the memory bus now, as the loader's own read path
// decides it: always where the description names no direct-read flag, else only while the
// flag's bit reads 1. One register read; a read that fails counts as 0, so that the loader
// reads through the flash controller.
bool mainFlashReadsOnBus(const FlashLoaderInfo& loader, TargetAccess& access);
