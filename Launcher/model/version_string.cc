/*
 * Orders three-field version strings and turns them into display text. CompareVersions parses its
 * texts into Fields and returns at the first check that settles the answer, so the order of the
 * checks decides which code a caller sees. Both it and outside callers get their ordering from
 * CompareVersionFields.
 */
#include "Launcher/model/version_string.h"

#include <tuple>
#include <vector>

#include "Launcher/util/string_split.h"

namespace {

struct Fields {
  int first = 0, third = 0, second = 0;
  bool Parse(const std::string& text) { return ParseVersionString(text, first, third, second); }
  int Compare(const Fields& other) const {
    return CompareVersionFields(first, third, second, other.first, other.third, other.second);
  }
};

}  // namespace

int CompareVersionFields(int aFirst, int aThird, int aSecond, int bFirst, int bThird, int bSecond) {
  // Tuples compare left to right, so a later field counts only when the ones before it are equal.
  auto a = std::tie(aFirst, aThird, aSecond);
  auto b = std::tie(bFirst, bThird, bSecond);
  return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareVersions(const std::string& candidate, const std::string& installed,
                    const std::string& pending) {
  if (candidate.empty()) return 0;
  if (installed.empty()) return -1;
  Fields c, i;
  if (!c.Parse(candidate)) return -2;
  if (!i.Parse(installed)) return -3;
  if (!pending.empty()) {
    Fields p;
    if (!p.Parse(pending)) return -4;
    // A pending version equal to the installed one adds nothing. A candidate equal to a differing
    // pending version also falls through: candidate 10078_1_1, pending 10078_1_1, installed
    // 10077_1_1 gives 1.
    if (p.Compare(i) != 0) {
      int order = c.Compare(p);
      if (order < 0) return -7;
      if (order > 0) return -5;
    }
  }
  return c.Compare(i) > 0 ? 1 : -6;
}

std::string FormatDisplayVersion(const std::string& version) {
  std::vector<std::string> parts;
  int first = 0, third = 0, second = 0;
  if (SplitString(version, '_', parts) != 3) return version;
  if (!ParseVersionString(version, first, third, second)) return version;
  // Groups are peeled off from the top: 1020304_5_6 gives "1.", "2.", "3.", then 4, and ends as
  // 1.2.3.4.6.5.
  long long n = first;
  std::string text;
  if (n > 1000000) {
    text += std::to_string(n / 1000000) + ".";
    n %= 1000000;
  }
  if (n > 10000) {
    text += std::to_string(n / 10000) + ".";
    n %= 10000;
  } else {
    text += "0.";
  }
  if (n > 100) {
    text += std::to_string(n / 100) + ".";
    n %= 100;
  } else {
    text += "0.";
  }
  text += std::to_string(n);
  return text + "." + parts[2] + "." + parts[1];
}
