#pragma once

// Runs scripts/make-release from a test. The test target defines QM_PATCH_MAKER, the patch maker's
// path, and depends on qm_patch_maker so that it is built first.

#include <filesystem>
#include <string>
#include <vector>

#include "testing/run_program.h"
#include "update/states/tests/content_fixture.h"

#ifndef QM_PATCH_MAKER
#error "a test that makes releases defines QM_PATCH_MAKER"
#endif

namespace states_testing {

// The versions a test's first and second releases are made as.
inline constexpr char kVersion1[] = "10077_0_1";
inline constexpr char kVersion2[] = "10077_0_2";

// The script's exit code, its output (both streams, also kept in |log|) in |output|.
inline int MakeRelease(std::vector<std::string> args, const std::filesystem::path& log,
                       std::string* output) {
  args.insert(args.begin(), {std::string(QM_SOURCE_DIR) + "/scripts/make-release", "--patch-maker",
                             QM_PATCH_MAKER});
  const int code = testing_support::RunProgram(std::move(args), log,
                                               testing_support::Captured::kOutputAndErrors);
  if (code == -1) return -1;
  *output = ReadFile(log);
  return code;
}

}  // namespace states_testing
