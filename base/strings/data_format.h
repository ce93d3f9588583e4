#pragma once

// Formatting of texts that come from data (language files, the channel configuration, servers).
// Such a text is never handed to printf: a translation holding "%s" where the code passes a wide
// string, or one placeholder more than the code passes, would read stray memory. FormatText walks
// the text itself and knows the type of every argument.
//
// Understood in the text:
//   %s %ls %S        the argument as text (numbers are written as numbers)
//   %d %i %u %x %X   the argument as an integer (a text argument is written as it is)
//   %f %e %g         the argument as a floating-point number
//   flags "-" "0" "+" " ", a width and a precision, as in "%5.2f" or "%-8ls"; length modifiers
//   (h, l, ll, z, ...) are accepted and ignored
//   %%               a percent sign
//   {p1} ... {p9}    the first ... ninth argument, as text, independent of the "%" sequences
// A placeholder without an argument produces nothing; an unknown sequence is copied as it stands.
// Widths and precisions are capped so that a hostile text cannot ask for huge output.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/strings/string_util.h"

class FormatArg {
 public:
  enum class Kind { kText, kSigned, kUnsigned, kFloat };

  template <class T>
  FormatArg(const T& value) {  // NOLINT: implicit on purpose, see FormatText
    if constexpr (std::is_same_v<T, bool>) {
      kind_ = Kind::kSigned;
      signed_ = value ? 1 : 0;
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      kind_ = Kind::kSigned;
      signed_ = value;
    } else if constexpr (std::is_integral_v<T>) {
      kind_ = Kind::kUnsigned;
      unsigned_ = value;
    } else if constexpr (std::is_floating_point_v<T>) {
      kind_ = Kind::kFloat;
      float_ = static_cast<double>(value);
    } else if constexpr (std::is_convertible_v<const T&, std::wstring_view>) {
      kind_ = Kind::kText;
      text_ = std::wstring_view(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      // Narrow text is UTF-8, as everywhere in the launcher.
      kind_ = Kind::kText;
      text_ = Utf8ToWide(std::string_view(value));
    } else {
      static_assert(std::is_arithmetic_v<T>, "FormatArg takes numbers and texts only");
    }
  }

  Kind kind() const { return kind_; }
  const std::wstring& text() const { return text_; }
  std::int64_t signed_value() const { return signed_; }
  std::uint64_t unsigned_value() const { return unsigned_; }
  double float_value() const { return float_; }

 private:
  Kind kind_ = Kind::kText;
  std::wstring text_;
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
  double float_ = 0;
};

std::wstring FormatDataText(std::wstring_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::wstring FormatText(std::wstring_view format, const Args&... args) {
  return FormatDataText(format, {FormatArg(args)...});
}
