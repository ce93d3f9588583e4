#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "base/strings/string_util.h"

namespace {
constexpr std::size_t kStackBufferLength = 1024;
}  // namespace

std::wstring FormatWide(const wchar_t* format, ...) {
  std::wstring out;
  va_list args;
  va_start(args, format);
  AppendFormatWideV(format, args, out);
  va_end(args);
  return out;
}

void AppendFormatWideV(const wchar_t* format, va_list args, std::wstring& out) {
  if (!format) return;
  // Ordinary texts fit the stack buffer and need no allocation.
  wchar_t stack_buffer[kStackBufferLength];
  va_list copy;
  va_copy(copy, args);
  const int written = std::vswprintf(stack_buffer, kStackBufferLength, format, copy);
  va_end(copy);
  if (written >= 0 && static_cast<std::size_t>(written) < kStackBufferLength) {
    out.append(stack_buffer, static_cast<std::size_t>(written));
    return;
  }
  // vswprintf answers -1 both for "does not fit" and for an encoding error, so growing the buffer
  // until it fits could run to the size limit for a text that never formats. A memory stream
  // tells the two apart: it either takes the whole text or reports the error.
  wchar_t* buffer = nullptr;
  std::size_t length = 0;
  FILE* stream = open_wmemstream(&buffer, &length);
  if (!stream) return;
  va_copy(copy, args);
  const int streamed = std::vfwprintf(stream, format, copy);
  va_end(copy);
  const bool closed = std::fclose(stream) == 0;
  if (closed && streamed >= 0 && length <= kMaxFormatLength) out.append(buffer, length);
  std::free(buffer);
}

std::string FormatNarrow(const char* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  AppendFormatNarrowV(format, args, out);
  va_end(args);
  return out;
}

void AppendFormatNarrowV(const char* format, va_list args, std::string& out) {
  if (!format) return;
  char stack_buffer[kStackBufferLength];
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(stack_buffer, kStackBufferLength, format, copy);
  va_end(copy);
  if (needed < 0) return;
  const std::size_t length = static_cast<std::size_t>(needed);
  if (length < kStackBufferLength) {
    out.append(stack_buffer, length);
    return;
  }
  // Unlike the wide form, the narrow one reports the length the whole text needs, so one
  // allocation of that size is enough.
  if (length > kMaxFormatLength) return;
  const std::size_t old_size = out.size();
  out.resize(old_size + length + 1);
  va_copy(copy, args);
  const int written = std::vsnprintf(out.data() + old_size, length + 1, format, copy);
  va_end(copy);
  out.resize(written == needed ? old_size + length : old_size);
}
