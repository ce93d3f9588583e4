#include "platform/clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/thread_checker.h"
#include "platform/x11/clipboard_owner.h"
#include "platform/x11/event_dispatch.h"
#include "platform/x11/local_windows.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long a paste waits for the clipboard's owner to answer (each step of an incremental
// transfer gets the same again).
constexpr std::chrono::milliseconds kReadTimeout{1000};
constexpr int kPollSliceMs = 10;
// Property reads in 32-bit units, as XGetWindowProperty counts them.
constexpr long kWholeProperty = static_cast<long>(kMaxClipboardBytes / 4 + 1);

Clipboard* g_override = nullptr;

std::wstring CutAtNul(std::wstring text) {
  const size_t nul = text.find(L'\0');
  if (nul != std::wstring::npos) text.resize(nul);
  return text;
}

// The CLIPBOARD selection of the calling thread's X connection, owned through a hidden window
// of this thread and served from the event sink of that window. Used on that thread only.
class X11Clipboard final : public Clipboard, public x11::XEventSink, public WindowDelegate {
 public:
  explicit X11Clipboard(x11::XConnection* connection) : connection_(connection) {
    Display* display = connection->display();
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display, connection->root(), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
    clipboard_ = connection->GetAtom("CLIPBOARD");
    targets_ = connection->GetAtom("TARGETS");
    utf8_ = connection->GetAtom("UTF8_STRING");
    text_atom_ = connection->GetAtom("TEXT");
    incr_ = connection->GetAtom("INCR");
    property_ = connection->GetAtom("QM_CLIPBOARD_TRANSFER");
    x11::RegisterLocalWindow(window_, this);
    x11::SetXEventSink(window_, this);
    XFlush(display);
  }

  ~X11Clipboard() override {
    x11::SetXEventSink(window_, nullptr);
    x11::UnregisterLocalWindow(window_);
    XDestroyWindow(connection_->display(), window_);
    XFlush(connection_->display());
  }

  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  bool SetText(const std::wstring& text) override {
    QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
    Display* display = connection_->display();
    XSetSelectionOwner(display, clipboard_, window_, CurrentTime);
    if (XGetSelectionOwner(display, clipboard_) != window_) {
      QM_LOG(kWarning, "clipboard: the selection could not be taken");
      return false;
    }
    text_ = text;
    owned_ = true;
    return true;
  }

  std::wstring GetText() override {
    QM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
    // Our own text needs no round trip, which would have this thread wait on itself.
    if (owned_) return CutAtNul(text_);
    Display* display = connection_->display();
    if (XGetSelectionOwner(display, clipboard_) == None) return L"";
    std::string bytes;
    Atom type = None;
    if (Convert(utf8_, &bytes, &type) && type == utf8_) return CutAtNul(Utf8ToWide(bytes));
    if (Convert(XA_STRING, &bytes, &type) && type == XA_STRING) {
      std::wstring text;
      text.reserve(bytes.size());
      for (unsigned char c : bytes) text.push_back(static_cast<wchar_t>(c));
      return CutAtNul(text);
    }
    return L"";
  }

  // x11::XEventSink
  void OnXEvent(const XEvent& event) override {
    if (event.type == SelectionClear && event.xselectionclear.selection == clipboard_) {
      owned_ = false;
      text_.clear();
    } else if (event.type == SelectionRequest) {
      Serve(event.xselectionrequest);
    }
  }

  // WindowDelegate: no window messages are addressed to this window.
  LResult OnWindowMessage(MessageId, WParam, LParam) override { return 0; }

 private:
  void Serve(const XSelectionRequestEvent& request) {
    Display* display = connection_->display();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Old clients name no property: the target's name serves.
    const Atom property = request.property != None ? request.property : request.target;
    x11::ScopedErrorTrap trap(display);
    if (request.selection == clipboard_ && owned_) {
      if (request.target == targets_) {
        const Atom offered[] = {targets_, utf8_, XA_STRING, text_atom_};
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 4);
        reply.property = property;
      } else if (request.target == utf8_ || request.target == text_atom_) {
        const std::string utf8 = WideToUtf8(text_);
        XChangeProperty(display, request.requestor, property, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()),
                        static_cast<int>(utf8.size()));
        reply.property = property;
      } else if (request.target == XA_STRING) {
        // ISO 8859-1 by definition; what it cannot hold becomes "?".
        std::string latin1;
        latin1.reserve(text_.size());
        for (wchar_t c : text_) latin1.push_back(c < 0x100 ? static_cast<char>(c) : '?');
        XChangeProperty(display, request.requestor, property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()),
                        static_cast<int>(latin1.size()));
        reply.property = property;
      }
    }
    XEvent out{};
    out.xselection = reply;
    XSendEvent(display, request.requestor, False, NoEventMask, &out);
    if (trap.Failed()) QM_LOG(kWarning, "clipboard: a requestor went away before its answer");
  }

  // Waits for an event of `type` on our window until `deadline`; other events stay queued in
  // their order.
  bool WaitFor(int type, Clock::time_point deadline, XEvent* event) {
    Display* display = connection_->display();
    for (;;) {
      if (XCheckTypedWindowEvent(display, window_, type, event)) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{connection_->fd(), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), kPollSliceMs)));
    }
  }

  // Reads and deletes our transfer property. False when it is missing or too long.
  bool TakeProperty(std::string* bytes, Atom* type) {
    Display* display = connection_->display();
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window_, property_, 0, kWholeProperty, True, AnyPropertyType,
                           type, &format, &count, &after, &data) != Success) {
      return false;
    }
    const bool fits = after == 0;
    if (data && fits) {
      const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
      bytes->assign(reinterpret_cast<const char*>(data), count * unit);
    }
    if (data) XFree(data);
    if (!fits) XDeleteProperty(display, window_, property_);
    return fits && *type != None;
  }

  // Asks the owner for `target`; the answer's bytes and type. False for no answer in time, a
  // refusal, or more than kMaxClipboardBytes.
  bool Convert(Atom target, std::string* bytes, Atom* type) {
    Display* display = connection_->display();
    bytes->clear();
    *type = None;
    XDeleteProperty(display, window_, property_);
    XConvertSelection(display, clipboard_, target, property_, window_, CurrentTime);
    XFlush(display);
    XEvent event;
    if (!WaitFor(SelectionNotify, Clock::now() + kReadTimeout, &event)) {
      QM_LOG(kWarning, "clipboard: the owner did not answer in time");
      return false;
    }
    if (event.xselection.property == None) return false;
    // Notices of the property's values so far are stale. Dropped before the property is taken:
    // after that an incremental owner sends its first piece, whose notice must stay.
    XEvent stale;
    while (XCheckTypedWindowEvent(display, window_, PropertyNotify, &stale)) {
    }
    if (!TakeProperty(bytes, type)) return false;
    if (*type != incr_) return true;
    return ReadIncrementally(bytes, type);
  }

  // The owner sends the text in pieces, each as a new value of our property; an empty piece
  // ends it.
  bool ReadIncrementally(std::string* bytes, Atom* type) {
    bytes->clear();
    for (;;) {
      XEvent event;
      if (!WaitFor(PropertyNotify, Clock::now() + kReadTimeout, &event)) {
        QM_LOG(kWarning, "clipboard: an incremental transfer stalled");
        return false;
      }
      if (event.xproperty.atom != property_ || event.xproperty.state != PropertyNewValue) {
        continue;
      }
      std::string piece;
      if (!TakeProperty(&piece, type)) return false;
      if (piece.empty()) return true;
      if (bytes->size() + piece.size() > kMaxClipboardBytes) {
        QM_LOG(kWarning, "clipboard: content over %zu bytes ignored", kMaxClipboardBytes);
        bytes->clear();
        return false;
      }
      bytes->append(piece);
    }
  }

  QM_THREAD_CHECKER(threadChecker_);
  x11::XConnection* connection_;
  ::Window window_ = 0;
  Atom clipboard_ = None;
  Atom targets_ = None;
  Atom utf8_ = None;
  Atom text_atom_ = None;
  Atom incr_ = None;
  Atom property_ = None;
  std::wstring text_;
  bool owned_ = false;
};

}  // namespace

// The process's clipboard: made on the UI thread that first asks, kept while the connection it
// was made on is open.
struct CachedClipboard {
  std::unique_ptr<Clipboard> clipboard;
  // Null for the one in memory. Atomic: any thread closing its own connection looks at it.
  std::atomic<x11::XConnection*> connection{nullptr};
};

CachedClipboard& Cached() {
  static auto* cached = new CachedClipboard;
  return *cached;
}

Clipboard* GetClipboard() {
  if (g_override) return g_override;
  CachedClipboard& cached = Cached();
  if (!cached.clipboard) {
    cached.clipboard = CreateX11Clipboard();
    cached.connection.store(cached.clipboard ? x11::XConnection::ForCurrentThread() : nullptr);
  }
  if (!cached.clipboard) cached.clipboard = std::make_unique<MemoryClipboard>();
  return cached.clipboard.get();
}

namespace x11 {

void DropClipboard(XConnection* closing) {
  // Only the thread whose connection holds the clipboard's window gets here with it.
  CachedClipboard& cached = Cached();
  if (!closing || cached.connection.load() != closing) return;
  cached.clipboard.reset();
  cached.connection.store(nullptr);
}

}  // namespace x11

std::unique_ptr<Clipboard> CreateX11Clipboard() {
  x11::XConnection* connection = x11::XConnection::ForCurrentThread();
  if (!connection) return nullptr;
  return std::make_unique<X11Clipboard>(connection);
}

void SetClipboardForTesting(Clipboard* clipboard) { g_override = clipboard; }

}  // namespace platform
