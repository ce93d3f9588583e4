// qm-patch-maker: builds a launcher patch file from two files with Debian's bsdiff, or converts
// an existing bsdiff 4 patch.
//
//   qm-patch-maker OLD NEW PATCH
//   qm-patch-maker --from-bsdiff BSDIFF_PATCH PATCH
//   qm-patch-maker --to-bsdiff PATCH BSDIFF_PATCH
//
// BSDIFF names the bsdiff program (default "bsdiff" on the PATH).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  std::string error;
  std::vector<unsigned char> input, output;
  if (std::strcmp(argv[1], "--from-bsdiff") == 0) {
    if (!patch_maker::ReadWholeFile(argv[2], &input)) return Report(false, "cannot read input");
    if (!patch_maker::ConvertBsdiffToContainer(input, &output, &error)) return Report(false, error);
    return Report(patch_maker::WriteWholeFile(argv[3], output), "cannot write output");
  }
  if (std::strcmp(argv[1], "--to-bsdiff") == 0) {
    const int fd = open(argv[2], O_RDONLY);
    if (fd < 0) return Report(false, "cannot open input");
    const int read = ReadPatchContainer(fd, &input);
    close(fd);
    if (read != kContainerDone)
      return Report(false, "not a launcher patch (" + std::to_string(read) + ")");
    if (!patch_maker::ConvertPatchToBsdiff(input, &output, &error)) return Report(false, error);
    return Report(patch_maker::WriteWholeFile(argv[3], output), "cannot write output");
  }
  const char* program = std::getenv("BSDIFF");
  return Report(patch_maker::MakePatch(program && *program ? program : "bsdiff", argv[1], argv[2],
                                       argv[3], &error),
                error);
}
