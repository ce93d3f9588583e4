#pragma once

#include <cstdint>

// The update machine's tick count: milliseconds of uptime that keep counting in suspend, reduced
// modulo 2,147,483,647, as the ready state's intervals and the apply slices measure them.
uint32_t StateTickCount();

// Tests put the clock on a counter of their own (null restores the system clock). The function
// must return values already below 2,147,483,647.
using StateTickSource = uint32_t (*)();
void SetStateTickSourceForTesting(StateTickSource source);
