#include "platform/clipboard.h"

namespace platform {

namespace {

Clipboard* g_override = nullptr;

}  // namespace

Clipboard* GetClipboard() {
  if (g_override) return g_override;
  static auto* memory = new MemoryClipboard;
  return memory;
}

void SetClipboardForTesting(Clipboard* clipboard) { g_override = clipboard; }

}  // namespace platform
