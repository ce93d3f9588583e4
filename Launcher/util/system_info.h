#pragma once

#include <ctime>
#include <string>

// Read-only facts about the machine, for analytics and the device identifier. The file arguments
// exist so tests can feed their own copies.

// The operating system's name and version from os-release: PRETTY_NAME, else NAME and VERSION_ID;
// empty when the file cannot be read.
std::string GetOsVersionString(const std::string& osReleasePath = "/etc/os-release");

// The first processor's "model name" from cpuinfo; empty when absent.
std::string GetCpuName(const std::string& cpuinfoPath = "/proc/cpuinfo");

// The machine's stable identifier (the first line of machine-id, trimmed); empty when absent.
std::string GetMachineGuid(const std::string& machineIdPath = "/etc/machine-id");

// UTC date "YYYY-MM-DD" and time "hh:mm:ss" of now, whatever the local time zone.
bool GetUtcDateTime(std::string& date, std::string& time);
// The same for a given moment.
bool FormatUtcDateTime(std::time_t moment, std::string& date, std::string& time);
