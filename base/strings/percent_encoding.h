#pragma once

#include <string>
#include <string_view>

// RFC 3986 percent-encoding: the one place the launcher turns bytes into URL text and back.

// Every byte but the unreserved characters (ASCII letters, digits, "-", ".", "_", "~") as "%XX"
// with uppercase hex: the form of a query value, or of one segment of a path.
std::string PercentEncode(std::string_view text);

// A relative path as the path of a URL: each '/'-separated segment percent-encoded, the '/' kept.
// A name with a blank, '#', '?', '%' or non-ASCII letters (UTF-8) then asks for that very file,
// where unencoded it would be refused or ask for another resource.
std::string EncodeUrlPath(std::string_view path);

// "%XX" escapes as RFC 3986 writes them. False (and `out` unspecified) for a "%" not followed by
// two hex digits; other bytes are copied as they are.
bool PercentDecode(std::string_view text, std::string* out);
