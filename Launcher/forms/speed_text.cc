/*
 * Reads only the leading digits of a text; typing is capped from above at once, while the lower
 * limit waits for the commit, so "5" may stay and then commits as 100.
 */
#include "Launcher/forms/speed_text.h"

#include <algorithm>

namespace speed_text {

long long LeadingValue(const std::wstring& text) {
  long long value = -1;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    // Capped in each step, so value * 10 never exceeds 102410 and cannot overflow.
    value = std::min<long long>((value < 0 ? 0 : value) * 10 + (c - L'0'), kMaxSpeed + 1);
  }
  return value;
}

std::wstring WhileTyping(const std::wstring& text) {
  if (text.empty()) return text;
  const long long value = LeadingValue(text);
  if (value < 0) return text;
  if (value > kMaxSpeed) return std::to_wstring(kMaxSpeed);
  return text;
}

int Commit(const std::wstring& text) {
  const long long value = LeadingValue(text);
  if (value < 0) return kMinSpeed;
  return static_cast<int>(std::clamp<long long>(value, kMinSpeed, kMaxSpeed));
}

}  // namespace speed_text
