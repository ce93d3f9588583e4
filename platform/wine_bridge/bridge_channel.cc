/*
 * Builds the socket's path and opens either end of a Unix stream socket there, both ends filling
 * the address the same way. Failures come back as an empty descriptor. The connecting side checks
 * the peer's user itself; accepting, and checking who was accepted, is left to the listener's
 * caller.
 */
#include "platform/wine_bridge/bridge_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/named_lock.h"

namespace platform::wine_bridge {

namespace {

constexpr char kSocketName[] = "_QLM_GAME_BRIDGE_";
constexpr int kBacklog = 2;

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // Equal length is refused too, since the copy includes the NUL: a 108-byte sun_path takes 107
  // characters.
  if (path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string BridgeSocketPath() {
  // The lock file's folder and naming, with a name of the bridge's own.
  std::string path = NamedLock::PathFor(kSocketName);
  // Relies on PathFor ending in ".lock"; exactly that many characters are cut.
  return path.substr(0, path.size() - std::strlen(".lock")) + ".sock";
}

base::ScopedFd ListenOnBridgeSocket(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) return {};
  base::ScopedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  // bind fails with EADDRINUSE while a file exists at the path, even a dead server's.
  unlink(path.c_str());
  // No moment in which another user could connect: the file is made with the final mode.
  const mode_t previous = umask(077);
  const int bound = bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
  // The mask is process-wide, so it is restored before the failure return below.
  umask(previous);
  if (bound != 0 || listen(fd.get(), kBacklog) != 0) return {};
  return fd;
}

base::ScopedFd ConnectToBridgeSocket(const std::string& path) {
  sockaddr_un address;
  if (!FillAddress(path, &address)) return {};
  base::ScopedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return {};
  if (!PeerIsSameUser(fd.get())) return {};
  return fd;
}

bool PeerIsSameUser(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  // A failed query counts as another user.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == getuid();
}

}  // namespace platform::wine_bridge
