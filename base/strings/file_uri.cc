/*
 * Takes a file URI apart into scheme, host and path, and decodes the path only after the raw text
 * has passed its checks.
 */
#include "base/strings/file_uri.h"

#include "base/strings/percent_encoding.h"

namespace {

// Only |text| is lowercased, so |prefix| must be lowercase already.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool FileUriToPath(std::string_view uri, std::string* path) {
  constexpr std::string_view kScheme = "file://";
  if (!StartsWithNoCase(uri, kScheme)) return false;
  std::string_view rest = uri.substr(kScheme.size());
  // Tested before decoding, so an escaped "%3F" may still be part of a file name.
  if (rest.find_first_of("?#") != std::string_view::npos) return false;
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view host = rest.substr(0, slash);
  constexpr std::string_view kLocalHost = "localhost";
  if (!host.empty() && !(host.size() == kLocalHost.size() && StartsWithNoCase(host, kLocalHost))) {
    return false;
  }
  if (!PercentDecode(rest.substr(slash), path)) return false;
  // "%00" becomes a NUL only through decoding, hence the check afterwards.
  return !path->empty() && (*path)[0] == '/' && path->find('\0') == std::string::npos;
}
