#include "browser/runtime/runtime_log.h"

#include <cstdarg>
#include <cstdio>

#include "base/logging.h"

namespace cef_runtime {

void RuntimeLog(const char* format, ...) {
  // Almost every runtime message reports something dropped or failed, hence the level.
  if (!base::ShouldLog(base::LogLevel::kWarning)) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  QM_LOG(kWarning, "[browser-runtime] %s", line);
}

}  // namespace cef_runtime
