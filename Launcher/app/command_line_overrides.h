#pragma once

#include <string>
#include <string_view>

// A value given on the command line for this run only. It holds at most 31 characters: the
// hand-off and the settings were designed around fixed buffers of that size, and a longer value
// is cut there rather than rejected, so "set_language" with a long code still starts the launcher.
class OverrideText {
 public:
  static constexpr size_t kMaxLength = 31;

  void Assign(std::wstring_view value) {
    text_.assign(value.substr(0, kMaxLength));
    set_ = true;
  }
  void Clear() {
    text_.clear();
    set_ = false;
  }
  bool set() const { return set_; }
  const std::wstring& text() const { return text_; }

 private:
  std::wstring text_;
  bool set_ = false;
};

// The per-run values of "set_language" and "set_platform". Written by the entry point before any
// other thread starts, only read afterwards, so they need no lock.
struct CommandLineOverrides {
  // "set_language" CODE: the language for this run (the model matches it against the codes).
  static inline OverrideText language;
  // "set_platform" VALUE: handed on to the game's command line.
  static inline OverrideText platform;
  // Fourth argument of "set_language": "text_anti_alias" or "taa" keeps antialiased text.
  static inline OverrideText textOption;

  static void Reset() {
    language.Clear();
    platform.Clear();
    textOption.Clear();
  }
};

// Whether text is drawn antialiased: yes, unless the command line gave a text option other than
// "text_anti_alias" or "taa" (compared exactly).
inline bool TextAntialiasFromOverrides() {
  const OverrideText& option = CommandLineOverrides::textOption;
  return !option.set() || option.text() == L"text_anti_alias" || option.text() == L"taa";
}
