// libFuzzer entry for what a skin package brings: the first byte picks the reader, the rest is
// its input.
//   0: skin XML, walked whole (names, values, every attribute, parents);
//   1: a zip package without a password, every entry listed, looked up by name and read;
//   2: the same with a password, so encrypted entries are decrypted;
//   3: a language file.
// Build in a QM_FUZZ tree (clang, -fsanitize=fuzzer,address,undefined).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/strings/string_util.h"
#include "ui/resource/language_table.h"
#include "ui/resource/xml_document.h"
#include "ui/resource/zip_archive.h"

namespace {

// Entries read per input: enough to reach every reader path, few enough to stay fast.
constexpr int kMaxEntriesRead = 16;

// Where the walks' sums go, so the reads are not optimised away.
volatile size_t sink = 0;

// Touches every byte of a text the reader handed out, so a bad pointer shows at once.
size_t Touch(const wchar_t* text) {
  size_t sum = 0;
  for (; text != nullptr && *text != 0; ++text) sum += static_cast<size_t>(*text);
  return sum;
}

void WalkXml(const ui::XmlNode& root) {
  size_t sum = 0;
  ui::XmlNode node = root;
  // Depth first without recursion: hostile nesting cannot exhaust the stack.
  while (node.IsValid()) {
    sum += Touch(node.GetName()) + Touch(node.GetValue());
    for (size_t i = 0; i < node.GetAttributeCount(); ++i) {
      sum += Touch(node.GetAttributeName(i)) + Touch(node.GetAttributeValue(i));
    }
    std::wstring value;
    node.GetAttributeValue(L"name", value);
    ui::XmlNode next = node.GetChild();
    while (!next.IsValid() && node.IsValid()) {
      next = node.GetSibling();
      if (!next.IsValid()) node = node.GetParent();
    }
    node = next;
  }
  sink = sum;
}

void FuzzXml(std::string_view bytes) {
  ui::XmlDocument document;
  if (document.LoadFromString(Utf8ToWide(bytes))) WalkXml(document.GetRoot());
  Touch(document.GetLastErrorMessage().c_str());
  Touch(document.GetLastErrorLocation().c_str());
}

void FuzzZip(std::string_view bytes, const char* password) {
  std::unique_ptr<ui::ZipArchive> archive =
      ui::ZipArchive::OpenMemory(bytes.data(), bytes.size(), password);
  if (!archive) return;
  const int count = archive->GetEntryCount();
  for (int i = 0; i < count && i < kMaxEntriesRead; ++i) {
    ui::ZipEntryInfo info;
    if (archive->GetEntry(i, &info) != ui::kZipOk) continue;
    char chunk[4096];
    // Read in chunks to the end, as the UI's streaming readers do.
    for (int rounds = 0; rounds < 64; ++rounds) {
      if (archive->Extract(i, chunk, sizeof chunk) != ui::kZipMoreData) break;
    }
    int found = -1;
    ui::ZipEntryInfo by_name;
    archive->FindEntry(info.name, &found, &by_name);
    std::string whole;
    archive->ReadEntry(info.name, whole);
  }
  ui::ZipArchive::Close(archive);
}

void FuzzLanguage(std::string_view bytes) {
  ui::LanguageTable table;
  table.LoadFromMemory(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      FuzzXml(input);
      break;
    case 1:
      FuzzZip(input, nullptr);
      break;
    case 2:
      FuzzZip(input, "skin-password");
      break;
    default:
      FuzzLanguage(input);
      break;
  }
  return 0;
}
