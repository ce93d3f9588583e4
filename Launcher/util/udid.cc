/*
 * Makes the device identifier in two steps: ReadUdidSources collects the raw facts from the
 * system, and ComputeUdid turns them into text without touching the machine, so given sources
 * produce the same text each time. GetUdid joins the two and keeps the first result for the life
 * of the process. A source that cannot be read stays empty or zero and shortens or changes the
 * text, with no error reported.
 */
#include "Launcher/util/udid.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

UdidSources ReadUdidSources() {
  UdidSources sources;
  // Zeroed and one byte longer than the length passed on, so the name is terminated even if it was
  // cut.
  char name[1024] = {};
  if (gethostname(name, sizeof(name) - 1) == 0) sources.computerName = name;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    sources.cpuid[0] = a;
    sources.cpuid[1] = b;
    sources.cpuid[2] = c;
    sources.cpuid[3] = d;
  }
#endif
  // Link-layer addresses of the real interfaces, in interface-index order (the adapter order).
  std::map<int, std::vector<uint8_t>> byIndex;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* it = list; it; it = it->ifa_next) {
      // An interface appears once per address family, and one without an address has a null
      // pointer. The packet entry is the one that carries the hardware address.
      if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET) continue;
      if (it->ifa_flags & IFF_LOOPBACK) continue;
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
      // The stated length can exceed the eight-byte array, so it is capped.
      size_t length = std::min<size_t>(ll->sll_halen, sizeof(ll->sll_addr));
      byIndex[ll->sll_ifindex].assign(ll->sll_addr, ll->sll_addr + length);
    }
    freeifaddrs(list);
  }
  for (auto& [index, address] : byIndex) sources.adapters.push_back(std::move(address));
  return sources;
}

uint16_t FoldAdapterAddress(const std::vector<uint8_t>& address) {
  uint16_t sum = 0;
  size_t i = 0;
  // Written as i + 1 < size because size - 1 would wrap around for an empty address.
  for (; i + 1 < address.size(); i += 2) {
    sum = static_cast<uint16_t>(sum + address[i] + 256u * address[i + 1]);
  }
  if (i < address.size()) sum = static_cast<uint16_t>(sum + address[i]);
  return sum;
}

bool GetMacChecksum(const std::vector<std::vector<uint8_t>>& adapters, uint32_t& value) {
  if (adapters.empty()) return false;
  uint16_t a = FoldAdapterAddress(adapters[0]);
  uint16_t b = adapters.size() > 1 ? FoldAdapterAddress(adapters[1]) : 0;
  // Ordering by size makes the value independent of which of the two adapters comes first.
  value = (static_cast<uint32_t>(std::min(a, b)) << 16) | std::max(a, b);
  return true;
}

bool GetMacChecksum(uint32_t& value) { return GetMacChecksum(ReadUdidSources().adapters, value); }

std::string ComputeUdid(const UdidSources& sources) {
  std::string id = sources.computerName;
  uint32_t sum = 0;
  // Eight halves of at most 65535 each stay far below the 32-bit limit.
  for (uint32_t word : sources.cpuid) sum += (word & 0xffff) + (word >> 16);
  id += std::to_string(sum);
  uint32_t mac = 0;
  if (GetMacChecksum(sources.adapters, mac)) id += std::to_string(mac);
  return id;
}

std::string GetUdid() {
  // Computed once under the guarantee of static initialisation, so two threads asking first at
  // the same time get the same text.
  static const std::string udid = ComputeUdid(ReadUdidSources());
  return udid;
}
