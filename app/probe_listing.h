#pragma once

// The probes this program can use, as the command line lists them.

// Prints "PROBE: <serial> <firmware version text> <product string>" for each attached probe, in
// enumeration order, and answers the exit code; with none, the not-found error line.
int listAttachedProbes();
