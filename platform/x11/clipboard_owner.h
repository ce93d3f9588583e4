#pragma once

// Internal to platform/: a connection that closes drops the clipboard made on it first (its
// hidden window goes with the connection); the next GetClipboard makes a new one. Other threads'
// connections leave it alone.

namespace platform::x11 {

class XConnection;

void DropClipboard(XConnection* closing);

}  // namespace platform::x11
