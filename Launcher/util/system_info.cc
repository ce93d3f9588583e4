/*
 * Reads facts about the machine from small text files and the clock. The file readers load the
 * whole text, give an empty string when that fails, and pass what they pick out through Trim. The
 * two time functions share one formatter, the first handing it the current moment.
 */
#include "Launcher/util/system_info.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "Launcher/util/file_util.h"

namespace {

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// A value of os-release: shell-style, optionally quoted, with backslash escapes inside quotes.
std::string UnquoteOsReleaseValue(const std::string& raw) {
  std::string value = Trim(raw);
  // Without the same quote at both ends the trimmed value is returned as it stands, backslashes
  // included.
  if (value.size() < 2 || (value[0] != '"' && value[0] != '\'') || value.back() != value[0]) {
    return value;
  }
  std::string out;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    // The bound keeps a backslash just before the closing quote from skipping onto that quote;
    // such a backslash is kept as a character.
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    out.push_back(value[i]);
  }
  return out;
}

}  // namespace

std::string GetOsVersionString(const std::string& osReleasePath) {
  std::string text;
  if (!ReadFileToString(osReleasePath, text)) return std::string();
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    // line[0] exists here, since a line with a '=' is not empty.
    if (eq == std::string::npos || line[0] == '#') continue;
    fields[Trim(line.substr(0, eq))] = UnquoteOsReleaseValue(line.substr(eq + 1));
  }
  // operator[] adds an empty entry for an absent key, so a missing and an empty PRETTY_NAME both
  // fall through to the name and version.
  if (!fields["PRETTY_NAME"].empty()) return fields["PRETTY_NAME"];
  std::string name = fields["NAME"];
  const std::string& version = fields["VERSION_ID"];
  if (!version.empty()) name += name.empty() ? version : " " + version;
  return name;
}

std::string GetCpuName(const std::string& cpuinfoPath) {
  std::string text;
  if (!ReadFileToString(cpuinfoPath, text)) return std::string();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (Trim(line.substr(0, colon)) == "model name") return Trim(line.substr(colon + 1));
  }
  return std::string();
}

std::string GetMachineGuid(const std::string& machineIdPath) {
  std::string text;
  if (!ReadFileToString(machineIdPath, text)) return std::string();
  // Without a newline find gives npos, and substr then takes the whole text.
  return Trim(text.substr(0, text.find('\n')));
}

bool GetUtcDateTime(std::string& date, std::string& time) {
  return FormatUtcDateTime(std::time(nullptr), date, time);
}

bool FormatUtcDateTime(std::time_t moment, std::string& date, std::string& time) {
  struct tm utc {};
  gmtime_r(&moment, &utc);
  char buffer[64];
  // tm_year counts from 1900 and tm_mon from 0.
  snprintf(buffer, sizeof(buffer), "%4d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1,
           utc.tm_mday);
  date = buffer;
  snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
  time = buffer;
  return true;
}
