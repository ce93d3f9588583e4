#pragma once

#include <string>
#include <string_view>

// The local path a "file:" URI names: "file:///a/b%20c" and "file://localhost/a/b%20c" give
// "/a/b c". False for another scheme, another host, a query or fragment, a malformed escape, an
// escaped NUL or a path that is not absolute: such an answer names nothing on this machine.
bool FileUriToPath(std::string_view uri, std::string* path);
