#pragma once

#include <string>

// What analytics says about the machine. Read once per run; the file arguments exist so tests can
// feed their own copies.
struct MachineFacts {
  std::string machineGuid;
  std::string cpuName;
  std::string osVersion;
  std::string productName;
  std::string country;
  bool hasCountry = false;
};

// The machine id must not leave the machine (machine-id(5)): reports carry an HMAC-SHA256 of this
// application's fixed identifier keyed with the machine id, as a version-4 GUID in lower case
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"). Stable for one machine, unrelated across
// applications. Empty for an empty id.
std::string AppSpecificMachineGuid(const std::string& machineId);

// "VERSION_ID of os-release" + "." + the kernel release, e.g. "12.6.1.0-13-amd64"; either part
// alone when the other is unknown.
std::string AnalyticsOsVersion(const std::string& osReleasePath, const std::string& kernelRelease);

// The territory of a locale name: "ja_JP.UTF-8" -> "JP", "de_DE@euro" -> "DE"; false for "C",
// "POSIX" and names without one.
bool CountryOfLocale(const std::string& localeName, std::string& country);

// The locale name that decides the country: LC_ALL, else LC_CTYPE, else LANG.
std::string CurrentLocaleName();

struct MachineFactSources {
  std::string machineIdPath = "/etc/machine-id";
  std::string cpuinfoPath = "/proc/cpuinfo";
  std::string osReleasePath = "/etc/os-release";
  std::string kernelRelease;  // uname's release when empty
  std::string localeName;     // CurrentLocaleName() when empty
};
MachineFacts ReadMachineFacts(const MachineFactSources& sources);

// This machine's facts, read on first use.
const MachineFacts& GetMachineFacts();
