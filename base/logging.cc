/*
 * Filters diagnostics by level and writes each one as a single line to stderr or to a replacement
 * sink. The threshold is an atomic filled from the environment on first use, unless a level was
 * set before that. LogMessage does not check the threshold itself, so callers ask ShouldLog first,
 * as QM_LOG does. Formatting works in local buffers without the sink's mutex, which is taken just
 * to look up, call or replace the sink.
 */
#include "base/logging.h"

#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "base/thread_registry.h"

namespace base {
namespace {

constexpr int kUnsetLevel = -1;
// Longest message kept whole; longer ones are cut rather than allocated without bound.
constexpr size_t kMaxMessageBytes = 4096;

std::atomic<int> g_min_level{kUnsetLevel};

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}
LogSink& Sink() {
  static LogSink sink;
  return sink;
}

int LevelFromEnvironment() {
  const char* value = std::getenv("QM_LOG_LEVEL");
  if (value == nullptr || *value == '\0') return static_cast<int>(LogLevel::kInfo);
  static constexpr const char* kNames[] = {"verbose", "info", "warning", "error"};
  for (int i = 0; i < 4; ++i) {
    if (strcasecmp(value, kNames[i]) == 0) return i;
  }
  // A lone digit maps straight to its level, so "2" means warning; "12" or an unknown word falls
  // through to info.
  if (value[0] >= '0' && value[0] <= '3' && value[1] == '\0') return value[0] - '0';
  return static_cast<int>(LogLevel::kInfo);
}

int MinLevel() {
  int level = g_min_level.load(std::memory_order_relaxed);
  if (level == kUnsetLevel) {
    level = LevelFromEnvironment();
    int expected = kUnsetLevel;
    // Stores only while the level is still unset, so a concurrent SetMinLogLevel is not
    // overwritten by the environment's value.
    g_min_level.compare_exchange_strong(expected, level, std::memory_order_relaxed);
  }
  return level;
}

double SecondsSinceStart() {
  static const timespec start = [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
  }();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative and the sum still holds: from 10.9 s to 12.1 s it is 2 -
  // 0.8 = 1.2.
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

bool ShouldLog(LogLevel level) { return static_cast<int>(level) >= MinLevel(); }

void SetMinLogLevel(LogLevel level) {
  g_min_level.store(static_cast<int>(level), std::memory_order_relaxed);
}

void SetLogSinkForTesting(LogSink sink) {
  std::lock_guard<std::mutex> guard(SinkLock());
  Sink() = std::move(sink);
}

void LogMessage(LogLevel level, const char* file, int line, const char* format, ...) {
  static constexpr char kLetters[] = {'V', 'I', 'W', 'E'};
  const int saved_errno = errno;  // so callers may log before reading errno again

  char message[kMaxMessageBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);

  char thread[32];
  int id = ThreadRegistry::CurrentThreadId();
  if (id >= 0) {
    std::snprintf(thread, sizeof(thread), "t%d", id);
  } else {
    std::snprintf(thread, sizeof(thread), "tid%ld", static_cast<long>(syscall(SYS_gettid)));
  }

  std::string text;
  text.resize(kMaxMessageBytes + 128);
  int length =
      std::snprintf(text.data(), text.size(), "[%10.3f %c %s %s:%d] %s", SecondsSinceStart(),
                    kLetters[static_cast<int>(level)], thread, BaseName(file), line, message);
  // snprintf returns the length it needed, not what it wrote, so the size is capped at 4223, the
  // buffer less its terminator; a formatting error leaves an empty text.
  text.resize(length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), text.size() - 1));

  {
    std::lock_guard<std::mutex> guard(SinkLock());
    if (Sink()) {
      // Runs with the lock held, so a sink must neither log nor replace the sink: the mutex is not
      // recursive.
      Sink()(level, text);
      errno = saved_errno;
      return;
    }
  }
  text.push_back('\n');
  // One write per line so lines from different threads and processes never interleave.
  ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
  errno = saved_errno;
}

}  // namespace base
