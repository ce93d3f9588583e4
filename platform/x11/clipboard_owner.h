#pragma once

// Internal to platform/: the connection that closes drops the clipboard made on it first (its
// hidden window goes with the connection); the next GetClipboard makes a new one.

namespace platform::x11 {

void DropClipboard();

}  // namespace platform::x11
