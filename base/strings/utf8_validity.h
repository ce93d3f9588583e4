#pragma once

// Whether bytes from a file, a server or the system are text, and text made of them where it must
// be: what leaves the launcher as UTF-8 (a JSON body) is well-formed whatever the bytes were.

#include <string>
#include <string_view>

// Whether the bytes are well-formed UTF-8 (no overlong form, surrogate or value past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// The text with every malformed sequence replaced by U+FFFD, as Utf8ToWide reads it. Valid text
// comes back unchanged.
std::string ToValidUtf8(std::string_view text);
