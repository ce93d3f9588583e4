#pragma once

// The update machine's vocabulary moved down to the model, which owns the states; this name stays
// for the code that includes it from here.
#include "Launcher/model/update_state.h"
