/*
 * Gathers the facts that describe the machine in analytics reports, among them a hashed machine
 * id, the system version and the country. ReadMachineFacts reads the given paths and falls back to
 * uname and the locale variables where a source text is empty; GetMachineFacts does this once with
 * the default sources and keeps the result. The helpers here answer missing input with an empty
 * text or false, not an error.
 */
#include "analytics/machine_facts.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Launcher/util/file_util.h"
#include "Launcher/util/system_info.h"

namespace {

// This application's identifier for the keyed hash; changing it changes every reported id.
constexpr unsigned char kAppId[16] = {0x51, 0x6d, 0x2a, 0x8c, 0x4e, 0x17, 0x4b, 0x93,
                                      0xa5, 0x0f, 0x6e, 0xd2, 0x38, 0xc1, 0x7a, 0x5b};

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string OsReleaseField(const std::string& path, const std::string& key) {
  std::string text;
  if (!ReadFileToString(path, text)) return std::string();
  std::istringstream lines(text);
  std::string line;
  std::string value;
  while (std::getline(lines, line)) {
    // The "=" is part of the match, so the key "VERSION" does not pick up a "VERSION_ID=" line.
    // The loop runs on after a match, so the last one wins.
    if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
    value = Trim(line.substr(key.size() + 1));
    // Strips one matching pair of quotes: "12" with its quotes is 4 characters and substr(1, 2)
    // leaves 12. The size check keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    }
  }
  return value;
}

}  // namespace

std::string AppSpecificMachineGuid(const std::string& machineId) {
  if (machineId.empty()) return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The machine id is the key and kAppId the message; swapping them would change the reported ids.
  // SHA-256 gives 32 bytes, of which the GUID uses the first 16.
  if (!HMAC(EVP_sha256(), machineId.data(), static_cast<int>(machineId.size()), kAppId,
            sizeof(kAppId), digest, &length) ||
      length < 16) {
    return std::string();
  }
  // Sets the GUID's version and variant bits: 0xab in byte 6 becomes 0x4b, and 0xff in byte 8
  // becomes 0xbf.
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x40);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);
  // 32 hex digits, 4 hyphens and the terminating null make 37.
  char text[37];
  snprintf(text, sizeof(text),
           "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", digest[0],
           digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8],
           digest[9], digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
  return text;
}

std::string AnalyticsOsVersion(const std::string& osReleasePath, const std::string& kernelRelease) {
  std::string version = OsReleaseField(osReleasePath, "VERSION_ID");
  if (version.empty()) return kernelRelease;
  if (kernelRelease.empty()) return version;
  return version + "." + kernelRelease;
}

bool CountryOfLocale(const std::string& localeName, std::string& country) {
  size_t underscore = localeName.find('_');
  if (underscore == std::string::npos) return false;
  // For "ja_JP.UTF-8" underscore is 2 and end is 5, so the territory is the 2 characters from
  // index 3. country is written only on success.
  size_t end = localeName.find_first_of(".@", underscore);
  std::string territory = localeName.substr(
      underscore + 1, end == std::string::npos ? std::string::npos : end - underscore - 1);
  if (territory.empty()) return false;
  for (char c : territory) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  country = territory;
  return true;
}

std::string CurrentLocaleName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable set to an empty text counts as unset, so the next one is tried.
    if (value && *value) return value;
  }
  return std::string();
}

MachineFacts ReadMachineFacts(const MachineFactSources& sources) {
  MachineFacts facts;
  facts.machineGuid = AppSpecificMachineGuid(GetMachineGuid(sources.machineIdPath));
  facts.cpuName = GetCpuName(sources.cpuinfoPath);
  std::string kernel = sources.kernelRelease;
  if (kernel.empty()) {
    struct utsname names {};
    // If uname fails, kernel stays empty and the version is VERSION_ID alone.
    if (uname(&names) == 0) kernel = names.release;
  }
  facts.osVersion = AnalyticsOsVersion(sources.osReleasePath, kernel);
  facts.productName = GetOsVersionString(sources.osReleasePath);
  std::string locale = sources.localeName.empty() ? CurrentLocaleName() : sources.localeName;
  facts.hasCountry = CountryOfLocale(locale, facts.country);
  return facts;
}

const MachineFacts& GetMachineFacts() {
  // Initialized once, even with concurrent first calls; a later locale change shows up only after
  // a restart.
  static const MachineFacts facts = ReadMachineFacts(MachineFactSources());
  return facts;
}
