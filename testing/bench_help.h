#pragma once

// Benchmarks only. The command line every benchmark program shares: "--help" (or "-h") prints the
// program's usage and ends it instead of running the measurement, which may take minutes and
// gigabytes; any other word starting with '-' is refused with the usage rather than read as a
// number.

#include <cctype>
#include <cstdio>
#include <cstring>

namespace testing_support {

// -1 when the program goes on; otherwise the exit status to end with at once.
inline int HandleHelp(int argc, char** argv, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
    if (word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1]))) {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], word);
      std::fputs(usage, stderr);
      return 2;
    }
  }
  return -1;
}

}  // namespace testing_support
