// The resource package built into the executable: the zip made from resources/ at build time.
#include "Launcher/app/resource_package.h"

#ifdef QM_EMBEDDED_RESOURCES_ZIP

// The assembler copies the zip between two labels, whose distance is its size. The closing
// .previous returns to the section in use before, so that later output does not land in .rodata.
asm(".section .rodata\n"
    ".global qm_embedded_resources_begin\n"
    ".hidden qm_embedded_resources_begin\n"
    ".balign 16\n"
    "qm_embedded_resources_begin:\n"
    ".incbin \"" QM_EMBEDDED_RESOURCES_ZIP
    "\"\n"
    ".global qm_embedded_resources_end\n"
    ".hidden qm_embedded_resources_end\n"
    "qm_embedded_resources_end:\n"
    ".previous\n");

extern "C" const char qm_embedded_resources_begin[];
extern "C" const char qm_embedded_resources_end[];

// The view points straight into the executable's read-only data, so nothing is copied or freed.
std::string_view EmbeddedResourcePackage() {
  return std::string_view(
      qm_embedded_resources_begin,
      static_cast<size_t>(qm_embedded_resources_end - qm_embedded_resources_begin));
}

#else

std::string_view EmbeddedResourcePackage() { return {}; }

#endif
