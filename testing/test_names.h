#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// A parameterised case's name made from its data. GoogleTest accepts only letters, digits and '_'
// in a name (anything else aborts the run), so every other character becomes '_', and an empty
// text is called "Empty". Names must stay unique within a suite; GoogleTest reports a clash when
// the suite starts.
template <class Char>
std::string TestNameOf(std::basic_string_view<Char> text) {
  if (text.empty()) return "Empty";
  std::string name;
  name.reserve(text.size());
  for (Char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    name.push_back(alnum ? static_cast<char>(c) : '_');
  }
  return name;
}

inline std::string TestNameOf(std::string_view text) { return TestNameOf<char>(text); }
inline std::string TestNameOf(std::wstring_view text) { return TestNameOf<wchar_t>(text); }

}  // namespace testing_support
