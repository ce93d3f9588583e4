#pragma once

// Conversions between Debian's bsdiff 4 patches ("BSDIFF40": three bzip2-compressed blocks) and
// the launcher's patch files (a zlib container around "BSDIFN40": the same blocks uncompressed).

#include <string>
#include <vector>

namespace patch_maker {

// A bsdiff 4 patch in memory to a launcher patch file's bytes. False with a message in `error`
// when the input is not a well-formed bsdiff 4 patch.
bool ConvertBsdiffToContainer(const std::vector<unsigned char>& bsdiff,
                              std::vector<unsigned char>* container, std::string* error);

// A decompressed launcher patch ("BSDIFN40") to a bsdiff 4 patch, so that Debian's bspatch can
// apply exactly the same change (tests and benchmarks compare against it).
bool ConvertPatchToBsdiff(const std::vector<unsigned char>& patch,
                          std::vector<unsigned char>* bsdiff, std::string* error);

// Runs `bsdiff_program` OLD NEW OUT and converts its output into a launcher patch at
// `patch_path`. False with a message in `error` on any failure; no patch file is left then.
bool MakePatch(const std::string& bsdiff_program, const std::string& old_path,
               const std::string& new_path, const std::string& patch_path, std::string* error);

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes);
bool WriteWholeFile(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace patch_maker
