// qm-patch-maker: builds a launcher patch file from two files with Debian's bsdiff, or converts
// an existing bsdiff 4 patch.
//
//   qm-patch-maker OLD NEW PATCH
//   qm-patch-maker --from-bsdiff BSDIFF_PATCH PATCH
//   qm-patch-maker --to-bsdiff PATCH BSDIFF_PATCH
//
// BSDIFF names the bsdiff program (default "bsdiff" on the PATH).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/files/file_io.h"
#include "tools/patch-maker/bsdiff_converter.h"
#include "update/patch/patch_container.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qm-patch-maker OLD NEW PATCH\n"
               "       qm-patch-maker --from-bsdiff BSDIFF_PATCH PATCH\n"
               "       qm-patch-maker --to-bsdiff PATCH BSDIFF_PATCH\n");
  return 2;
}

int Report(bool ok, const std::string& error) {
  if (ok) return 0;
  std::fprintf(stderr, "qm-patch-maker: %s\n", error.c_str());
  return 1;
}

// What a failed file operation on |path| reports: the file and the system's reason.
std::string Failed(const char* what, const char* path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

int WriteOutput(const char* path, const std::vector<unsigned char>& bytes) {
  if (patch_maker::WriteWholeFile(path, bytes)) return 0;
  const std::string error = Failed("cannot write", path);
  unlink(path);
  return Report(false, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  std::string error;
  std::vector<unsigned char> input, output;
  if (std::strcmp(argv[1], "--from-bsdiff") == 0) {
    if (!patch_maker::ReadWholeFile(argv[2], &input)) {
      return Report(false, Failed("cannot read", argv[2]));
    }
    if (!patch_maker::ConvertBsdiffToContainer(input, &output, &error)) {
      return Report(false, std::string(argv[2]) + ": " + error);
    }
    return WriteOutput(argv[3], output);
  }
  if (std::strcmp(argv[1], "--to-bsdiff") == 0) {
    const int fd = base::OpenForReading(argv[2]);
    if (fd < 0) return Report(false, Failed("cannot read", argv[2]));
    const int read = ReadPatchContainer(fd, &input);
    close(fd);
    if (read != kContainerDone) {
      return Report(false,
                    std::string(argv[2]) + ": not a launcher patch (" + std::to_string(read) + ")");
    }
    if (!patch_maker::ConvertPatchToBsdiff(input, &output, &error)) {
      return Report(false, std::string(argv[2]) + ": " + error);
    }
    return WriteOutput(argv[3], output);
  }
  const char* program = std::getenv("BSDIFF");
  return Report(patch_maker::MakePatch(program && *program ? program : "bsdiff", argv[1], argv[2],
                                       argv[3], &error),
                error);
}
