#pragma once

// Test-only: another X client for clipboard tests. Its own connection, on a thread of its own
// while it serves the CLIPBOARD selection, so that the launcher's UI thread can wait on it the
// way it waits on any other program.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace platform_testing {

// How the other client answers requests for the selection it owns.
enum class PeerMode { kAnswer, kNeverAnswer, kIncremental };

// Another X client: its own connection on its own thread, owning CLIPBOARD or reading it.
class Peer {
 public:
  Peer() {
    display_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    incr_ = XInternAtom(display_, "INCR", False);
    XSync(display_, False);
  }
  ~Peer() {
    Stop();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

  // Takes CLIPBOARD with `bytes` (sent as UTF8_STRING) and serves it on a thread until Stop.
  void Own(const std::string& bytes, PeerMode mode, size_t incrementalTotal = 0) {
    bytes_ = bytes;
    mode_ = mode;
    incrementalTotal_ = incrementalTotal;
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XSync(display_, False);
    running_ = true;
    thread_ = std::thread([this] { Serve(); });
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  // The peer's connection belongs to its serving thread meanwhile: ask through another.
  bool OwnsClipboard(Display* other) {
    return XGetSelectionOwner(other, XInternAtom(other, "CLIPBOARD", False)) == window_;
  }

  // Sends a ClientMessage numbered `n` to `target` (a window of the other connection). Before
  // Own: the connection is the serving thread's after it.
  void Poke(::Window target, long n) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display_, "QM_TEST_POKE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = n;
    XSendEvent(display_, target, False, NoEventMask, &event);
    XSync(display_, False);
  }

  // Asks the owner for `target` on a thread; the answer (bytes and type name) comes later.
  std::future<std::pair<std::string, std::string>> Read(const char* target) {
    return std::async(std::launch::async, [this, target] {
      const Atom property = XInternAtom(display_, "QM_PEER_READ", False);
      XConvertSelection(display_, clipboard_, XInternAtom(display_, target, False), property,
                        window_, CurrentTime);
      XFlush(display_);
      XEvent event;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!XCheckTypedWindowEvent(display_, window_, SelectionNotify, &event)) {
        if (std::chrono::steady_clock::now() > deadline)
          return std::make_pair(std::string(), std::string("timeout"));
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        poll(&fd, 1, 10);
      }
      if (event.xselection.property == None)
        return std::make_pair(std::string(), std::string("refused"));
      Atom type = None;
      int format = 0;
      unsigned long count = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(display_, window_, property, 0, 1 << 20, True, AnyPropertyType, &type,
                         &format, &count, &after, &data);
      std::string bytes;
      if (format == 8) bytes.assign(reinterpret_cast<char*>(data), count);
      if (format == 32) {
        for (unsigned long i = 0; i < count; ++i) {
          char* name = XGetAtomName(display_, reinterpret_cast<Atom*>(data)[i]);
          bytes += std::string(name) + " ";
          XFree(name);
        }
      }
      if (data) XFree(data);
      char* name = type ? XGetAtomName(display_, type) : nullptr;
      std::string typeName = name ? name : "";
      if (name) XFree(name);
      return std::make_pair(bytes, typeName);
    });
  }

 private:
  void Serve() {
    while (running_) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionRequest) Answer(event.xselectionrequest);
        if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete &&
            event.xproperty.window == requestor_ && sending_) {
          SendPiece();
        }
      }
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 10);
    }
  }

  void Answer(const XSelectionRequestEvent& request) {
    if (mode_ == PeerMode::kNeverAnswer) return;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = request.property;
    if (request.target != utf8_) {
      reply.xselection.property = None;
    } else if (mode_ == PeerMode::kIncremental) {
      // Size first; the pieces follow each time the requestor deletes the property.
      requestor_ = request.requestor;
      property_ = request.property;
      sent_ = 0;
      sending_ = true;
      XSelectInput(display_, requestor_, PropertyChangeMask);
      const long size = static_cast<long>(incrementalTotal_);
      XChangeProperty(display_, requestor_, property_, incr_, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
    } else {
      XChangeProperty(display_, request.requestor, request.property, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes_.data()),
                      static_cast<int>(bytes_.size()));
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

  void SendPiece() {
    constexpr size_t kPiece = 64 * 1024;
    const size_t size = std::min(kPiece, incrementalTotal_ - sent_);
    const std::string piece(size, '7');
    XChangeProperty(display_, requestor_, property_, utf8_, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(piece.data()),
                    static_cast<int>(piece.size()));
    XFlush(display_);
    sent_ += size;
    if (size == 0) sending_ = false;
  }

  Display* display_ = nullptr;
  ::Window window_ = 0;
  Atom clipboard_ = 0;
  Atom utf8_ = 0;
  Atom incr_ = 0;
  std::string bytes_;
  PeerMode mode_ = PeerMode::kAnswer;
  size_t incrementalTotal_ = 0;
  ::Window requestor_ = 0;
  Atom property_ = 0;
  size_t sent_ = 0;
  bool sending_ = false;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace platform_testing
