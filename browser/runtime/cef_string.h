#pragma once

#include <string>
#include <string_view>

// A runtime string: UTF-16 inside, converted to UTF-8 where native code takes JSON or talks to
// the browser, and to wide strings where the UI shows it.
class CefString {
 public:
  CefString() = default;
  CefString(const char* utf8) { FromString(utf8 ? std::string_view(utf8) : std::string_view()); }
  CefString(const std::string& utf8) { FromString(utf8); }
  CefString(const wchar_t* wide) {
    FromWString(wide ? std::wstring_view(wide) : std::wstring_view());
  }
  CefString(const std::wstring& wide) { FromWString(wide); }
  CefString(const std::u16string& utf16) : text_(utf16) {}

  void FromString(std::string_view utf8);
  void FromWString(std::wstring_view wide);
  std::string ToString() const;
  std::wstring ToWString() const;
  const std::u16string& ToString16() const { return text_; }

  bool empty() const { return text_.empty(); }
  std::size_t length() const { return text_.size(); }
  void clear() { text_.clear(); }
  int compare(const CefString& other) const { return text_.compare(other.text_); }
  bool operator==(const CefString& other) const { return text_ == other.text_; }
  bool operator!=(const CefString& other) const { return text_ != other.text_; }
  bool operator<(const CefString& other) const { return text_ < other.text_; }

 private:
  std::u16string text_;
};
