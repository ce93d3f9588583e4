#pragma once

#include <cstdarg>
#include <string>

#include "base/strings/string_util.h"

namespace web_comp {

// printf-style formatting into a narrow string, for formats written in the code: the program's
// one narrow formatter, under the names the browser layer uses.
using ::AppendFormatNarrowV;
using ::FormatNarrow;

}  // namespace web_comp
