/*
 * Holds the process-wide flag that PatchExtension() reads on each call.
 */
#include "update/states/patch_extension.h"

bool PatchExtensionFlag = false;
