#pragma once

#include <cstdarg>
#include <string>

namespace web_comp {

// printf-style formatting into a narrow string, for formats written in the code. A text that
// cannot be formatted or needs more than 32 MiB appends nothing.
void AppendFormatNarrowV(const char* format, va_list args, std::string& out);
std::string FormatNarrow(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace web_comp
