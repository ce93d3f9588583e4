#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The device identifier sent to the gate ("udid") and to analytics ("pc_id"): the computer name,
// the sum of the processor's identification words and a fold of the first two network adapters'
// hardware addresses, as decimal texts one after the other.

// What the identifier is made of; read from the machine by ReadUdidSources, given by tests.
struct UdidSources {
  std::string computerName;
  uint32_t cpuid[4] = {};                      // leaf 0: EAX, EBX, ECX, EDX
  std::vector<std::vector<uint8_t>> adapters;  // hardware addresses, by interface index
};

UdidSources ReadUdidSources();

// The address read as little-endian 16-bit words and summed modulo 65536 (an odd last byte is
// added unshifted).
uint16_t FoldAdapterAddress(const std::vector<uint8_t>& address);

// (smaller fold << 16) | larger fold of the first two adapters; false without adapters.
bool GetMacChecksum(const std::vector<std::vector<uint8_t>>& adapters, uint32_t& value);
// The same for this machine's adapters.
bool GetMacChecksum(uint32_t& value);

// The identifier of the given sources.
std::string ComputeUdid(const UdidSources& sources);

// The identifier of this machine, computed once per run and the same on every later call.
std::string GetUdid();
