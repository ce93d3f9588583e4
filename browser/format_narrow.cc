/*
 * Formats printf-style text, trying a stack buffer first and then heap buffers of doubling size.
 */
#include "browser/format_narrow.h"

#include <cstdio>
#include <vector>

namespace web_comp {

void AppendFormatNarrowV(const char* format, va_list args, std::string& out) {
  char local[1024];
  va_list copy;
  // vsnprintf uses up the list it is given, so each attempt gets its own copy of args.
  va_copy(copy, args);
  int length = std::vsnprintf(local, sizeof(local), format, copy);
  va_end(copy);
  if (length < 0) return;
  if (length < static_cast<int>(sizeof(local))) {
    out.append(local, static_cast<std::size_t>(length));
    return;
  }
  constexpr std::size_t kMaxBytes = 32u << 20;
  // A 5000-character result fails at 2048 and 4096 and fits at 8192. One too long for 32 MiB
  // appends nothing.
  for (std::size_t size = 2048; size <= kMaxBytes; size *= 2) {
    std::vector<char> buffer(size);
    va_copy(copy, args);
    length = std::vsnprintf(buffer.data(), size, format, copy);
    va_end(copy);
    if (length < 0) return;
    if (static_cast<std::size_t>(length) < size) {
      out.append(buffer.data(), static_cast<std::size_t>(length));
      return;
    }
  }
}

std::string FormatNarrow(const char* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  AppendFormatNarrowV(format, args, out);
  va_end(args);
  return out;
}

}  // namespace web_comp
