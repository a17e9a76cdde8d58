#pragma once

#include <QStringList>

// The probes this program can use, as the command line lists and chooses them.

// The serial numbers of the attached probes, in enumeration order.
QStringList attachedProbeSerials();

// Prints "PROBE: <serial> <firmware version text> <product string>" for each attached probe, in
// enumeration order, and answers the exit code; with none, the not-found error line.
int listAttachedProbes();
