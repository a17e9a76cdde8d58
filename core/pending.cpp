// Members whose subsystem has not landed yet. Each answers as a missing probe or a refused
// operation would, never with success. Whoever implements a member removes its line here.

#include "core/Core.h"
#include "tasks/cmsisdap.h"

// ---- image/ (foundation)

// ---- probe/ (probe link)

// ---- target/ (probe link: connection and core control)

// ---- tasks/ (probe link: construction and the task loop)

// ---- target/ (SWO, probe firmware, UART link) and script/

// ---- loader/ and tasks/ (flash work)

// ---- core/ (window: memory value formatting)
// ---- tasks/ (flows not landed yet)
