/*
 * Judges names by their characters alone, without looking at the disk.
 */
#include "Launcher/model/remote_names.h"

namespace {

constexpr size_t kMaxDigits = 10;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Runs of digits separated by single separator characters, exactly `fields` of them.
bool IsDigitFields(const std::string& text, char separator, int fields) {
  int count = 0;
  size_t run = 0;
  for (char c : text) {
    if (IsDigit(c)) {
      if (++run > kMaxDigits) return false;
    } else if (c == separator && run > 0) {
      // Counts a run only once its separator arrives, so the last run is still open when the loop
      // ends.
      ++count;
      run = 0;
    } else {
      return false;
    }
  }
  // For 10077_3_5 count is 2 and the open run makes 3. Empty text and a trailing separator leave
  // run at 0.
  return run > 0 && count + 1 == fields;
}

}  // namespace

bool IsMd5Hex(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!IsDigit(c) && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

bool IsVersionFolderName(const std::string& text) { return IsDigitFields(text, '_', 3); }

bool IsMapVersion(const std::string& text) {
  return IsDigitFields(text, '_', 3) || IsDigitFields(text, '.', 3);
}
