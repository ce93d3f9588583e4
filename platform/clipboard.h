#pragma once

// The desktop clipboard as text. On X it is the CLIPBOARD selection: the process owns it through a
// hidden window of the UI thread and serves it for as long as the process runs or until another
// program takes it; reading asks the owner and waits a bounded time. Without a display (tools,
// headless tests) a clipboard in memory stands in behind the same interface.
//
// UI thread only.

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Makes `text` the clipboard's content. False when the clipboard could not be taken; nothing
  // has changed then.
  virtual bool SetText(const std::wstring& text) = 0;
  // The clipboard's text, cut at its first NUL; empty when there is none or it could not be read.
  virtual std::wstring GetText() = 0;
};

// Longest clipboard content read, in bytes; a longer one reads as empty.
inline constexpr std::size_t kMaxClipboardBytes = 1 << 20;

// The calling UI thread's clipboard: the X selection when a display can be opened, else one in
// memory. Lives until the process ends.
Clipboard* GetClipboard();
// A clipboard on the calling thread's X connection, its hidden window made now; null without a
// display. GetClipboard's is one of these; tests make their own for a server of their own.
std::unique_ptr<Clipboard> CreateX11Clipboard();
// Replaces the clipboard GetClipboard hands out (null: the real one again). Tests.
void SetClipboardForTesting(Clipboard* clipboard);

// A clipboard that is a string.
class MemoryClipboard : public Clipboard {
 public:
  bool SetText(const std::wstring& text) override {
    text_ = text;
    ++writes_;
    return true;
  }
  std::wstring GetText() override {
    const size_t nul = text_.find(L'\0');
    return nul == std::wstring::npos ? text_ : text_.substr(0, nul);
  }
  // How often SetText ran: a paste must never write.
  int writes() const { return writes_; }

 private:
  std::wstring text_;
  int writes_ = 0;
};

}  // namespace platform
