/*
 * Validity here means that a round trip through wide text changes nothing.
 */
#include "base/strings/utf8_validity.h"

#include "base/strings/string_util.h"

bool IsValidUtf8(std::string_view text) { return ToValidUtf8(text) == text; }

std::string ToValidUtf8(std::string_view text) { return WideToUtf8(Utf8ToWide(text)); }
