#pragma once

#include <string>

// The settings window's speed fields (KB/s). Typing never leaves more than the highest limit in
// the field; leaving it (or Return) commits a value inside the range. A text that is no number,
// or a number beyond any integer (pasted, since the field takes digits only), never fails: the
// digits it starts with count, saturating at the top.
namespace speed_text {

inline constexpr int kMinSpeed = 100;
inline constexpr int kMaxSpeed = 10240;

// The leading decimal digits of |text| as a value, saturating at kMaxSpeed + 1 so a 20-digit
// paste reads as "too much"; -1 when |text| starts with no digit.
long long LeadingValue(const std::wstring& text);

// While typing: the text the field shows instead of |text|, or |text| itself when it may stay.
std::wstring WhileTyping(const std::wstring& text);

// On commit: the speed stored (an empty or unreadable text counts as the lowest).
int Commit(const std::wstring& text);

}  // namespace speed_text
