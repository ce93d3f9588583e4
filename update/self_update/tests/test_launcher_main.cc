// A stand-in launcher for the hand-off tests, built twice with different versions. Normal start:
// records "<version>" in started.log; when the file "do_update" is there it removes it and asks for
// the hand-off twice, as the restart prompt and the shutdown both may. "replace" with four
// arguments: records "handoff" in handoffs.log and runs the hand-off. "--version" prints the
// version.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "update/self_update/self_update.h"

#ifndef TEST_LAUNCHER_VERSION
#error TEST_LAUNCHER_VERSION must be defined
#endif

namespace {

void AppendLine(const char* file, const std::string& line) {
  if (FILE* f = std::fopen(file, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%d\n", TEST_LAUNCHER_VERSION);
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "replace") == 0) {
    AppendLine("handoffs.log", "handoff");
    SelfUpdate::RunHandOff(argv[2], argv[3], argv[4]);
  }
  AppendLine("started.log", std::to_string(TEST_LAUNCHER_VERSION));
  if (access("do_update", F_OK) == 0) {
    unlink("do_update");
    bool first = SelfUpdate::Start(SelfUpdate::kExecutable, true);
    bool second = SelfUpdate::Start("", true);
    AppendLine("starts.log", std::to_string(first) + " " + std::to_string(second));
  }
  return 0;
}
