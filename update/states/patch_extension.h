#pragma once

#include <string>

// Which extension the content servers give patches: true ".vxdiff", false ".patch". Set by the
// game-stage probe of "DRUV.exe.patch"; false until a probe ran. Worker thread only.
extern bool PatchExtensionFlag;

inline std::string PatchExtension() { return PatchExtensionFlag ? ".vxdiff" : ".patch"; }
