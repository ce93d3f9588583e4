/*
 * Turns the bytes of language files into immutable tables and answers lookups from them. A load
 * splits the bytes into lines, parses these into id and text, and publishes the result by swapping
 * a shared pointer under the mutex. A lookup copies the pointers under that mutex and searches
 * without it: first the file's texts, then the English fallback, then the built-in texts, and an
 * override may replace what was found. Only the log of missing ids changes inside a published
 * table, under a mutex of its own.
 */
#include "ui/resource/language_table.h"

#include "base/files/file_io.h"
#include "base/logging.h"
#include "base/strings/string_util.h"
#include "ui/resource/zip_archive.h"

namespace ui {

namespace {

// Callers rely on the string itself being trimmed, not just on the returned reference.
std::wstring& Trim(std::wstring& text) { return TrimLeftWide(TrimRightWide(text)); }

// Language files are a few kilobytes; anything this large is not one.
constexpr std::size_t kMaxLanguageFileSize = 16 * 1024 * 1024;

constexpr wchar_t kFallbackLanguage[] = L"en";

// The bytes of <resource_root>lang/<language>.ini from the package or the disk; false when
// missing or unreadable.
bool ReadLanguageBytes(ZipArchive* package, const std::wstring& resource_root,
                       const std::wstring& language, std::string& bytes) {
  // Nothing is put between root and "lang/", so a root must be empty or end in a separator:
  // "resources\" gives "resources/lang/ja.ini".
  std::wstring relative = resource_root + L"lang/" + language + L".ini";
  for (wchar_t& c : relative) {
    if (c == L'\\') c = L'/';
  }
  if (package) return package->ReadEntry(relative, bytes) == kZipOk;
  return base::ReadRegularFile(ToFsPath(relative), kMaxLanguageFileSize, bytes) ==
         base::ReadFileResult::kOk;
}

}  // namespace

LanguageTable& LanguageTable::Instance() {
  static LanguageTable instance;
  return instance;
}

LanguageTable::LanguageTable() : table_(std::make_shared<const Table>()) {}

std::shared_ptr<const LanguageTable::Table> LanguageTable::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return table_;
}

void LanguageTable::Publish(std::shared_ptr<const Table> table) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The parameter now owns the old table and outlives the local lock.
  table_.swap(table);
  // The old table is released outside the lock: a reader may still hold it.
}

std::vector<std::wstring> SplitLanguageLines(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::vector<std::wstring> lines;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    // The explicit length 2 keeps the NUL in the set of separators; a plain literal would end
    // before it.
    std::size_t end = bytes.find_first_of(std::string_view("\n\0", 2), start);
    if (end == std::string_view::npos) end = bytes.size();
    std::wstring line = Utf8ToWide(bytes.substr(start, end - start));
    // Trimming also removes the carriage return that a CRLF ending leaves on the piece.
    if (!Trim(line).empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool LanguageTable::LoadFromFile(const std::wstring& path) {
  // Comes before the read, so a failure leaves no texts of the previous language behind.
  Clear();
  std::string bytes;
  if (base::ReadRegularFile(ToFsPath(path), kMaxLanguageFileSize, bytes) !=
      base::ReadFileResult::kOk) {
    return false;
  }
  ParseLines(SplitLanguageLines(bytes));
  return true;
}

bool LanguageTable::LoadFromMemory(std::string_view bytes, std::string_view english) {
  Clear();
  ParseLines(SplitLanguageLines(bytes), SplitLanguageLines(english));
  return true;
}

LanguageTable::TextMap LanguageTable::ParseTexts(const std::vector<std::wstring>& lines) {
  TextMap texts;
  for (const std::wstring& line : lines) {
    // Runs of "=" count as one separator; a text holding another "=" makes three pieces and the
    // line is skipped, as the file format has always done.
    std::vector<std::wstring> pieces = SplitWide(line, L"=");
    if (pieces.size() != 2) continue;
    std::wstring& id = Trim(pieces[0]);
    std::wstring& text = Trim(pieces[1]);
    // The semicolon test also drops comments: ";A = b" parses with the id ";A".
    if (id.empty() || text.empty() || id.find(L';') != std::wstring::npos) continue;
    // Assignment lets the last of several lines with the same id win.
    texts[id] = text;
  }
  return texts;
}

bool LanguageTable::ParseLines(const std::vector<std::wstring>& lines,
                               const std::vector<std::wstring>& english) {
  // A fresh table has no overrides and an empty log of missing ids, so each load starts both anew.
  auto table = std::make_shared<Table>();
  table->strings = ParseTexts(lines);
  table->fallback = ParseTexts(english);
  Publish(std::move(table));
  return !lines.empty();
}

void LanguageTable::Clear() { Publish(std::make_shared<const Table>()); }

void LanguageTable::SetBuiltInEnglish(std::string_view bytes) {
  // Parsed before locking, so lookups wait for no more than the swap.
  auto texts = std::make_shared<const TextMap>(ParseTexts(SplitLanguageLines(bytes)));
  std::lock_guard<std::mutex> lock(mutex_);
  builtInEnglish_.swap(texts);
}

void LanguageTable::SetOverride(const std::wstring& id, const std::wstring& text) {
  // Overrides are set on one thread (the UI thread) only; copy, change, publish.
  auto table = std::make_shared<Table>(*Current());
  // Two threads doing this at once could copy the same table, and the later publish would lose the
  // other's override.
  table->overrides[id] = text;
  Publish(std::move(table));
}

std::wstring LanguageTable::GetString(std::wstring_view id) const {
  if (id.empty()) return std::wstring();
  std::shared_ptr<const Table> table;
  std::shared_ptr<const TextMap> builtIn;
  {
    // Both pointers are copied under one lock, and the copies keep the maps and the iterator into
    // them alive while another thread publishes.
    std::lock_guard<std::mutex> lock(mutex_);
    table = table_;
    builtIn = builtInEnglish_;
  }
  auto found = table->strings.find(id);
  if (found == table->strings.end()) {
    found = table->fallback.find(id);
    if (found == table->fallback.end()) {
      if (!builtIn) return std::wstring();
      found = builtIn->find(id);
      // Leaves before the log and the overrides, so an id that no source knows is neither reported
      // nor overridable.
      if (found == builtIn->end()) return std::wstring();
    }
    bool first = false;
    {
      std::lock_guard<std::mutex> lock(table->missing->mutex);
      // The insertion reports whether the id is new, so of several threads asking at once just one
      // logs it.
      first = table->missing->ids.emplace(id).second;
    }
    if (first) {
      QM_LOG(kWarning, "language file lacks %s: the English text stands in",
             WideToUtf8(id).c_str());
    }
  }
  const auto overridden = table->overrides.find(id);
  std::wstring text = overridden != table->overrides.end() ? overridden->second : found->second;
  // Done on the copy, after the choice of text, so overrides may use the escapes too.
  ReplaceAllWide(L"\\r", L"\r", text);
  ReplaceAllWide(L"\\n", L"\n", text);
  return text;
}

std::string LanguageTable::GetStringUtf8(std::string_view id) const {
  return WideToUtf8(GetString(Utf8ToWide(id)));
}

bool LoadLanguageFile(LanguageTable& table, ZipArchive* package, const std::wstring& resource_root,
                      const std::wstring& language) {
  std::string bytes;
  if (!ReadLanguageBytes(package, resource_root, language, bytes)) {
    table.Clear();
    return false;
  }
  std::string english;
  // For English itself the second read is skipped and the fallback stays empty.
  if (language != kFallbackLanguage &&
      !ReadLanguageBytes(package, resource_root, kFallbackLanguage, english)) {
    QM_LOG(kWarning,
           "no English language file beside %s.ini: only built-in English texts stand "
           "in for its gaps",
           WideToUtf8(language).c_str());
  }
  return table.LoadFromMemory(bytes, english);
}

}  // namespace ui
