#include "Launcher/model/public_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

#include "Launcher/model/launcher_model.h"

namespace {

// Longer than any textual IPv6 address (45 characters) with room to spare; a longer body is not
// an address and is not scanned any further.
constexpr int kMaxReplyBytes = 256;

}  // namespace

std::string PublicAddressFromReply(const char* data, int length) {
  if (!data || length <= 0 || length > kMaxReplyBytes) return {};
  std::string address;
  for (int i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (std::isspace(c)) continue;
    if (!std::isgraph(c)) return {};  // control bytes, NUL included, are never part of one
    address.push_back(static_cast<char>(c));
  }
  unsigned char parsed[sizeof(in6_addr)];
  if (inet_pton(AF_INET, address.c_str(), parsed) == 1 ||
      inet_pton(AF_INET6, address.c_str(), parsed) == 1) {
    return address;
  }
  return {};
}

std::string GetLocalIpAddress() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return {};
  char text[INET_ADDRSTRLEN] = {};
  std::string address;
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text))) address = text;
  freeaddrinfo(found);
  return address;
}

void OnPublicIpReply(int /*user*/, int code, const std::string& /*url*/, const char* data,
                     int length, const std::string& /*error*/) {
  LauncherModel& model = LauncherModel::Instance();
  std::string address = code < 0 ? std::string() : PublicAddressFromReply(data, length);
  model.publicIp = address.empty() ? GetLocalIpAddress() : address;
}
