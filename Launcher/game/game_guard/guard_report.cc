/*
 * Turns a guard report into one line of text and back. Each kind has its own keyword, followed by
 * nothing, a text or a decimal number; parsing compares the bare keywords whole and the others as
 * prefixes. Text is cleaned in both directions, so a line break inside a reason cannot split the
 * line being sent, and a parsed reason holds no control characters even if the sender did not
 * clean it.
 */
#include "Launcher/game/game_guard/guard_report.h"

#include <charconv>

namespace {

constexpr std::string_view kStarted = "started";
// The trailing space belongs to the keyword, here and below, so a longer word that merely begins
// the same way does not match.
constexpr std::string_view kNotStarted = "not-started ";
constexpr std::string_view kTaken = "taken";
constexpr std::string_view kSaid = "said ";
constexpr std::string_view kEnded = "ended ";
constexpr std::string_view kKilled = "killed ";

// A text travels as one line whatever errno's text, a path or a runner's output held: control
// characters become '?'. Other bytes pass, so a path in UTF-8 arrives as it is.
std::string Printable(std::string_view text, size_t limit) {
  std::string out;
  for (char c : text) {
    if (out.size() >= limit) break;
    // Where char is signed, bytes from 0x80 up would compare as negative and turn into '?', which
    // would spoil UTF-8.
    const auto byte = static_cast<unsigned char>(c);
    out += byte >= 0x20 && byte != 0x7f ? c : '?';
  }
  return out;
}

bool ParseNumber(std::string_view text, int* number) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  // from_chars stops at the first character that does not fit, so the end check is what refuses
  // "12x"; a value too large for int comes back as an error.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string FormatGuardReport(const GuardReport& report) {
  switch (report.kind) {
    case GuardReport::Kind::kStarted:
      return std::string(kStarted) + "\n";
    case GuardReport::Kind::kNotStarted:
      // The text gets what the keyword and newline leave of the limit: 512 - 12 - 1 = 499 bytes.
      return std::string(kNotStarted) +
             Printable(report.reason, kMaxGuardReportLine - kNotStarted.size() - 1) + "\n";
    case GuardReport::Kind::kTaken:
      return std::string(kTaken) + "\n";
    case GuardReport::Kind::kSaid:
      return std::string(kSaid) + Printable(report.reason, kMaxGuardReportLine - kSaid.size() - 1) +
             "\n";
    case GuardReport::Kind::kEnded:
      return std::string(kEnded) + std::to_string(report.number) + "\n";
    case GuardReport::Kind::kKilled:
      return std::string(kKilled) + std::to_string(report.number) + "\n";
    // The empty result has no newline either, so this kind yields no line at all.
    case GuardReport::Kind::kUnknown:
      break;
  }
  return {};
}

GuardReport ParseGuardReport(std::string_view line) {
  GuardReport report;
  if (line == kStarted) {
    report.kind = GuardReport::Kind::kStarted;
  } else if (line == kTaken) {
    report.kind = GuardReport::Kind::kTaken;
  } else if (line.substr(0, kNotStarted.size()) == kNotStarted) {
    report.kind = GuardReport::Kind::kNotStarted;
    report.reason = Printable(line.substr(kNotStarted.size()), kMaxGuardReportLine);
  } else if (line.substr(0, kSaid.size()) == kSaid) {
    report.kind = GuardReport::Kind::kSaid;
    report.reason = Printable(line.substr(kSaid.size()), kMaxGuardReportLine);
  } else if (line.substr(0, kEnded.size()) == kEnded &&
             ParseNumber(line.substr(kEnded.size()), &report.number)) {
    report.kind = GuardReport::Kind::kEnded;
  } else if (line.substr(0, kKilled.size()) == kKilled &&
             ParseNumber(line.substr(kKilled.size()), &report.number)) {
    report.kind = GuardReport::Kind::kKilled;
  } else {
    // A failed ParseNumber may have stored the leading digits already: "ended 12x" leaves 12
    // behind, which must not go out with kUnknown.
    report.number = 0;
  }
  return report;
}
