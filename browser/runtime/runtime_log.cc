#include "browser/runtime/runtime_log.h"

#include <cstdarg>
#include <cstdio>

namespace cef_runtime {

void RuntimeLog(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::fprintf(stderr, "[browser-runtime] %s\n", line);
}

}  // namespace cef_runtime
