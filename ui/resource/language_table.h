#pragma once

// The texts of the current language by string id ("STRING_CONFIRM" ...), loaded from the
// language file "lang/<code>.ini" of the resource package or folder, plus overrides that the
// channel configuration sets after every load. Packages come from servers, so a file may lack
// ids: such an id answers the English file's text, and the gap is logged once per id and load.
// The package's English file may be damaged as well (or be the loaded file itself): the English
// texts built into the program, when the program gives them, stand in last.
//
// Loads and overrides happen on the UI thread while the worker looks texts up: every change
// builds a new immutable table and publishes it in one step, so a lookup sees either the old
// table or the new one, never one being changed.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class ZipArchive;

class LanguageTable {
 public:
  // The process-wide table.
  static LanguageTable& Instance();

  LanguageTable();
  LanguageTable(const LanguageTable&) = delete;
  LanguageTable& operator=(const LanguageTable&) = delete;

  // Each load first clears the texts, the English fallback and the overrides. False (and an
  // empty table) when the file cannot be read; true otherwise, whatever its lines hold.
  bool LoadFromFile(const std::wstring& path);
  // The bytes of a language file; trailing NUL bytes are ignored. `english` (may be empty) is
  // the English file, whose texts stand in for ids `bytes` lacks. Always true.
  bool LoadFromMemory(std::string_view bytes, std::string_view english = {});
  // Enters trimmed, non-empty lines of the form "ID = text" (a ";" line is a comment), and the
  // English lines as the fallback. False only for an empty list. Replaces the texts and drops
  // the overrides.
  bool ParseLines(const std::vector<std::wstring>& lines,
                  const std::vector<std::wstring>& english = {});
  void Clear();

  // The English texts built into the program (the bytes of a language file): the last stand-in,
  // kept across loads and clears.
  void SetBuiltInEnglish(std::string_view bytes);

  // Replaces the text of `id` for lookups, only for ids the loaded file or its English
  // fallback knows.
  void SetOverride(const std::wstring& id, const std::wstring& text);

  // The text of `id` (the English text when only the fallback has it; "" for an id neither
  // knows), with the two-character escapes "\r" and "\n" turned into carriage return and line
  // feed. Callable from any thread.
  std::wstring GetString(std::wstring_view id) const;
  std::string GetStringUtf8(std::string_view id) const;

 private:
  using TextMap = std::map<std::wstring, std::wstring, std::less<>>;
  // The ids of one load already logged as missing; shared by the copies overrides make.
  struct MissingLog {
    std::mutex mutex;
    std::set<std::wstring, std::less<>> ids;
  };
  struct Table {
    TextMap strings;
    TextMap fallback;  // the English texts; empty when the loaded file is the English one
    TextMap overrides;
    std::shared_ptr<MissingLog> missing = std::make_shared<MissingLog>();
  };

  static TextMap ParseTexts(const std::vector<std::wstring>& lines);

  std::shared_ptr<const Table> Current() const;
  void Publish(std::shared_ptr<const Table> table);

  mutable std::mutex mutex_;  // guards the pointers only; tables never change once published
  std::shared_ptr<const Table> table_;
  std::shared_ptr<const TextMap> builtInEnglish_;
};

// Splits the bytes of a language file into trimmed, non-empty wide lines: cut at every line
// feed and NUL byte; a UTF-8 byte-order mark at the start is dropped.
std::vector<std::wstring> SplitLanguageLines(std::string_view bytes);

// The UI framework's load of `language` ("en", "ja", ...): the entry
// <resource_root>lang/<language>.ini of `package` when a package is open, else that file below
// the resource root on disk; for another language than English, "en.ini" beside it is the
// fallback for the ids the file lacks.
bool LoadLanguageFile(LanguageTable& table, ZipArchive* package, const std::wstring& resource_root,
                      const std::wstring& language);

}  // namespace ui
