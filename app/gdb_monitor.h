#pragma once

#include <QString>

#include "target/core_control.h"

// The fault status registers in words, one line each: the registers, every bit set, the fault
// addresses that are valid.
QString describeFaults(const CoreControl::FaultStatus& status);
