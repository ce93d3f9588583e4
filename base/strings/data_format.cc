/*
 * Expands a text that comes from data in one pass from left to right. Ordinary characters are
 * copied; a "%" sequence is parsed into a Spec and paired with the next unused argument, while
 * "{p1}" style placeholders pick theirs by position. The argument's own kind decides which stored
 * value is read and the conversion letter only how it is shown, so a mismatch between text and
 * code converts the value instead of misreading it. Nothing is kept between calls.
 */
#include "base/strings/data_format.h"

#include <cstdio>

namespace {

constexpr int kMaxWidth = 256;
constexpr int kMaxPrecision = 64;

struct Spec {
  bool left = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  int width = 0;
  // -1 means no precision was given, which differs from an explicit 0: "%.f" has no digits after
  // the point and yields 0.
  int precision = -1;
  wchar_t conversion = 0;
};

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Clamping after each digit keeps the sum from overflowing, yet all digits are consumed: with cap
// 256, "9999" goes 9, 99, 256, 256. Without a digit the result is 0 and i stays put.
int ReadNumber(std::wstring_view s, std::size_t& i, int cap) {
  int value = 0;
  while (i < s.size() && IsDigit(s[i])) {
    value = value * 10 + (s[i] - L'0');
    if (value > cap) value = cap;
    ++i;
  }
  return value;
}

// Parses the sequence after a "%" at s[i]; on success i points past the conversion character.
bool ParseSpec(std::wstring_view s, std::size_t& i, Spec& spec) {
  // Flags may repeat and come in any order. A leading zero is taken here, so "%08d" gives the zero
  // flag and width 8; "#" is accepted without effect.
  for (; i < s.size(); ++i) {
    const wchar_t c = s[i];
    if (c == L'-') {
      spec.left = true;
    } else if (c == L'0') {
      spec.zero = true;
    } else if (c == L'+') {
      spec.plus = true;
    } else if (c == L' ') {
      spec.space = true;
    } else if (c != L'#') {
      break;
    }
  }
  spec.width = ReadNumber(s, i, kMaxWidth);
  if (i < s.size() && s[i] == L'.') {
    ++i;
    spec.precision = ReadNumber(s, i, kMaxPrecision);
  }
  // Length modifiers carry no information here, since each argument brings its own type.
  while (i < s.size() && (s[i] == L'h' || s[i] == L'l' || s[i] == L'L' || s[i] == L'q' ||
                          s[i] == L'j' || s[i] == L'z' || s[i] == L't' || s[i] == L'I')) {
    ++i;
  }
  if (i >= s.size()) return false;
  switch (s[i]) {
    case L's':
    case L'S':
    case L'd':
    case L'i':
    case L'u':
    case L'x':
    case L'X':
    case L'f':
    case L'F':
    case L'e':
    case L'E':
    case L'g':
    case L'G':
      spec.conversion = s[i++];
      return true;
    default:
      return false;
  }
}

// The step through unsigned char keeps a byte above 0x7F from turning into a negative value where
// char is signed.
std::wstring Widen(const char* ascii) {
  std::wstring out;
  for (; *ascii; ++ascii) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*ascii)));
  return out;
}

// Numbers go through the narrow snprintf with a format built here from checked parts, never
// from the data text.
std::wstring FormatNumber(const FormatArg& arg, const Spec& spec) {
  std::string fmt = "%";
  if (spec.left) fmt += '-';
  if (spec.zero) fmt += '0';
  if (spec.plus) fmt += '+';
  if (spec.space) fmt += ' ';
  // A width of 0 is left out because snprintf would read that digit as the zero flag.
  if (spec.width > 0) fmt += std::to_string(spec.width);
  if (spec.precision >= 0) fmt += "." + std::to_string(spec.precision);

  const wchar_t conv = spec.conversion;
  const bool wants_float =
      conv == L'f' || conv == L'F' || conv == L'e' || conv == L'E' || conv == L'g' || conv == L'G';
  // Room for the longest result: a double has up to 309 digits before the point, so with 64
  // decimals, the point and a sign it needs 375 characters, and a width asks for at most 256.
  char buffer[kMaxWidth + kMaxPrecision + 400];
  if (wants_float) {
    double v = arg.kind() == FormatArg::Kind::kFloat    ? arg.float_value()
               : arg.kind() == FormatArg::Kind::kSigned ? static_cast<double>(arg.signed_value())
                                                        : static_cast<double>(arg.unsigned_value());
    fmt += static_cast<char>(conv);
    std::snprintf(buffer, sizeof buffer, fmt.c_str(), v);
    return Widen(buffer);
  }
  const bool hex = conv == L'x' || conv == L'X';
  // The value, not the letter, must match the type snprintf is told about, so a float is converted
  // first and loses its fraction: 3.9 under "%d" prints 3.
  if (arg.kind() == FormatArg::Kind::kFloat) {
    fmt += "lld";
    std::snprintf(buffer, sizeof buffer, fmt.c_str(), static_cast<long long>(arg.float_value()));
  } else if (arg.kind() == FormatArg::Kind::kSigned && !hex && conv != L'u') {
    fmt += "lld";
    std::snprintf(buffer, sizeof buffer, fmt.c_str(), static_cast<long long>(arg.signed_value()));
  } else {
    // Unsigned arguments land here even under "%d", so values above the signed range don't print
    // as negative. A signed one under "%x" or "%u" shows its 64-bit pattern: -1 in hex is sixteen
    // f's.
    const unsigned long long v = arg.kind() == FormatArg::Kind::kSigned
                                     ? static_cast<unsigned long long>(arg.signed_value())
                                     : static_cast<unsigned long long>(arg.unsigned_value());
    fmt += "ll";
    fmt += hex ? static_cast<char>(conv) : 'u';
    std::snprintf(buffer, sizeof buffer, fmt.c_str(), v);
  }
  return Widen(buffer);
}

std::wstring FormatTextArg(const FormatArg& arg, const Spec& spec) {
  std::wstring text;
  if (arg.kind() == FormatArg::Kind::kText) {
    text = arg.text();
    if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < text.size()) {
      text.resize(static_cast<std::size_t>(spec.precision));
    }
  } else {
    // A number shown as text gets a fresh Spec, so sign and precision flags don't apply to it;
    // only the width and "-" do, in the padding below.
    Spec plain;
    plain.conversion = arg.kind() == FormatArg::Kind::kFloat ? L'g' : L'd';
    text = FormatNumber(arg, plain);
  }
  if (static_cast<std::size_t>(spec.width) > text.size()) {
    const std::wstring pad(static_cast<std::size_t>(spec.width) - text.size(), L' ');
    text = spec.left ? text + pad : pad + text;
  }
  return text;
}

std::wstring FormatOne(const FormatArg& arg, const Spec& spec) {
  const wchar_t conv = spec.conversion;
  // Text arguments take this branch whatever the letter, so FormatNumber can rely on a numeric
  // kind.
  if (conv == L's' || conv == L'S' || arg.kind() == FormatArg::Kind::kText) {
    return FormatTextArg(arg, spec);
  }
  return FormatNumber(arg, spec);
}

}  // namespace

std::wstring FormatDataText(std::wstring_view format, std::initializer_list<FormatArg> args) {
  const FormatArg* list = args.begin();
  const std::size_t count = args.size();
  std::wstring out;
  out.reserve(format.size());
  std::size_t next_arg = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const wchar_t c = format[i];
    if (c == L'%') {
      if (i + 1 < format.size() && format[i + 1] == L'%') {
        out.push_back(L'%');
        i += 2;
        continue;
      }
      // Parsing moves a copy, so after a failure i is still at the "%". That one character is
      // copied and the scan goes on right behind it, which leaves an unknown sequence as it stood.
      std::size_t j = i + 1;
      Spec spec;
      if (!ParseSpec(format, j, spec)) {
        out.push_back(c);
        ++i;
        continue;
      }
      if (next_arg < count) out += FormatOne(list[next_arg], spec);
      ++next_arg;
      i = j;
      continue;
    }
    // These placeholders don't advance next_arg. "{p1}" is index 0; "{p0}" and "{p10}" don't match
    // and are copied character by character.
    if (c == L'{' && i + 3 < format.size() && format[i + 1] == L'p' && format[i + 2] >= L'1' &&
        format[i + 2] <= L'9' && format[i + 3] == L'}') {
      const std::size_t index = static_cast<std::size_t>(format[i + 2] - L'1');
      if (index < count) out += FormatTextArg(list[index], Spec{});
      i += 4;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}
