#pragma once

namespace cef_runtime {

// One warning line to the launcher's log (base/logging.h), prefixed so it can be told apart from
// Chromium's own output.
// Bad input from Chromium or a page is reported here and then dropped.
void RuntimeLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cef_runtime
