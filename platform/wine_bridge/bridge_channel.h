#pragma once

#include <string>

#include "base/files/scoped_fd.h"

// The Unix socket the game guard serves a game bridge on (see bridge_protocol.h): one per user
// and game slot, in the runtime folder beside the named locks.
namespace platform::wine_bridge {

// $XDG_RUNTIME_DIR/_QLM_GAME_BRIDGE_.sock (else the temporary folder, with the user id).
std::string BridgeSocketPath();

// Binds and listens on |path| (an old socket file there is replaced: the caller holds the game's
// lock, so no other guard serves it). The file is the user's alone (0600). Invalid on failure.
base::ScopedFd ListenOnBridgeSocket(const std::string& path);

// Connects to |path| without waiting; invalid when nobody serves it or the server is another
// user's.
base::ScopedFd ConnectToBridgeSocket(const std::string& path);

// Whether the peer of a connected Unix socket runs as this process's user.
bool PeerIsSameUser(int fd);

}  // namespace platform::wine_bridge
