#pragma once

// The one way the launcher writes diagnostics. Every line carries its level, the monotonic time
// since the process started, the writing thread (its registered framework id, else the kernel
// thread id) and the source location, and goes to stderr by default. QM_LOG_LEVEL ("verbose",
// "info", "warning", "error" or 0-3) sets the lowest level written; "info" when unset.
//
//   QM_LOG(kWarning, "could not open %s: %s", path.c_str(), std::strerror(errno));
//
// The format is always a literal: texts that come from files, servers or translations are passed
// as "%s" arguments, never as the format. Callable from any thread; one line is written whole.

#include <cstdio>
#include <functional>
#include <string>

namespace base {

enum class LogLevel { kVerbose = 0, kInfo = 1, kWarning = 2, kError = 3 };

// Whether a message at `level` would be written (QM_LOG skips formatting otherwise).
bool ShouldLog(LogLevel level);

void LogMessage(LogLevel level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Overrides QM_LOG_LEVEL, for tools that take a verbosity flag.
void SetMinLogLevel(LogLevel level);

// Test seam: receives every written line (without its newline) instead of stderr while set;
// an empty function restores stderr.
using LogSink = std::function<void(LogLevel level, const std::string& line)>;
void SetLogSinkForTesting(LogSink sink);

}  // namespace base

#define QM_LOG(level, ...)                                                          \
  do {                                                                              \
    if (::base::ShouldLog(::base::LogLevel::level))                                 \
      ::base::LogMessage(::base::LogLevel::level, __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)
