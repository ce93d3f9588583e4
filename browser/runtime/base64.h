#pragma once

#include <string>
#include <string_view>

namespace cef_runtime {

// Standard base64 (with or without '=' padding). False on any character outside the alphabet.
bool Base64Decode(std::string_view text, std::string& out);
std::string Base64Encode(std::string_view bytes);

}  // namespace cef_runtime
