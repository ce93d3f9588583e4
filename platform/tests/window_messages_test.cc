// gtest before Xlib: Xlib defines macros (None, Bool) that collide with gtest names.
#include <gtest/gtest.h>

#include "platform/window_messages.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/native_window.h"
#include "platform/testing/private_x_server.h"
#include "platform/testing/x_event_drain.h"
#include "platform/window_constants.h"
#include "platform/x11/event_dispatch.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/x_properties.h"

namespace platform {
namespace {

using platform_testing::DispatchXEventsUntil;

struct Received {
  MessageId message;
  WParam wparam;
  LParam lparam;
  std::thread::id thread;
};

class RecordingDelegate : public WindowDelegate {
 public:
  LResult OnWindowMessage(MessageId message, WParam wparam, LParam lparam) override {
    std::lock_guard<std::mutex> hold(lock_);
    received_.push_back({message, wparam, lparam, std::this_thread::get_id()});
    return static_cast<LResult>(message) + 1;
  }
  std::vector<Received> received() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
  }
  size_t count() { return received().size(); }

 private:
  std::mutex lock_;
  std::vector<Received> received_;
};

class WindowLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  NativeWindow* MakeWindow(const std::string& window_class, WindowDelegate* delegate) {
    windows_.push_back(std::make_unique<NativeWindow>());
    NativeWindowOptions options;
    options.window_class = window_class;
    options.width = 200;
    options.height = 100;
    EXPECT_TRUE(windows_.back()->Create(options, delegate));
    return windows_.back().get();
  }

  platform_testing::PrivateXServer server_;
  RecordingDelegate delegate_;
  std::vector<std::unique_ptr<NativeWindow>> windows_;
};

TEST_F(WindowLayerTest, PropertiesAndDeadHandles) {
  NativeWindow* window = MakeWindow("Plain", &delegate_);
  WindowHandle handle = window->handle();
  EXPECT_TRUE(IsWindow(handle));
  EXPECT_EQ(GetWindowProp(handle, "_QLM_LAUNCHER_JAPAN"), 0u);
  EXPECT_TRUE(SetWindowProp(handle, "_QLM_LAUNCHER_JAPAN", handle));
  EXPECT_EQ(GetWindowProp(handle, "_QLM_LAUNCHER_JAPAN"), handle);
  EXPECT_TRUE(RemoveWindowProp(handle, "_QLM_LAUNCHER_JAPAN"));
  EXPECT_EQ(GetWindowProp(handle, "_QLM_LAUNCHER_JAPAN"), 0u);

  window->Destroy();
  // Every call on a handle that is gone answers plainly; none may end the process.
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_FALSE(IsWindowVisible(handle));
  EXPECT_FALSE(SetWindowProp(handle, "_QLM_LAUNCHER_JAPAN", handle));
  EXPECT_EQ(GetWindowProp(handle, "_QLM_LAUNCHER_JAPAN"), 0u);
  EXPECT_FALSE(PostWindowMessage(handle, 2026, 0, 0));
  EXPECT_EQ(SendWindowMessage(handle, 2026, 0, 0), 0);
  EXPECT_FALSE(BringWindowToFront(handle));
  EXPECT_FALSE(IsWindow(0));
}

TEST_F(WindowLayerTest, FindsWindowsByOwnPropertyAndByClass) {
  WindowHandle game = MakeWindow("UnityWndClass", &delegate_)->handle();
  WindowHandle other = MakeWindow("Other", &delegate_)->handle();
  WindowHandle pointing = MakeWindow("Other", &delegate_)->handle();
  SetWindowProp(game, "_QLM_GAME_JAPAN", game);
  // A property naming some other window does not make a window the game's.
  SetWindowProp(pointing, "_QLM_GAME_JAPAN", other);

  EXPECT_EQ(FindWindowsWithOwnProp("_QLM_GAME_JAPAN"), std::vector<WindowHandle>{game});
  EXPECT_EQ(FindWindowByClass("UnityWndClass"), game);
  EXPECT_EQ(FindWindowByClass("NoSuchClass"), 0u);
  auto all = ListTopLevelWindows();
  for (WindowHandle w : {game, other, pointing}) {
    EXPECT_NE(std::find(all.begin(), all.end(), w), all.end());
  }
}

TEST_F(WindowLayerTest, SendOnOwnThreadIsADirectCallAndPostIsQueued) {
  WindowHandle handle = MakeWindow("Plain", &delegate_)->handle();
  EXPECT_EQ(SendWindowMessage(handle, 2532, 0, 0), 2533);
  ASSERT_EQ(delegate_.count(), 1u);

  const WParam big = 0x0000000280000001ull;
  EXPECT_TRUE(PostWindowMessage(handle, 2529, big, -5));
  EXPECT_EQ(delegate_.count(), 1u);  // nothing runs until the thread takes its events
  ASSERT_TRUE(DispatchXEventsUntil([&] { return delegate_.count() == 2; }));
  Received r = delegate_.received()[1];
  EXPECT_EQ(r.message, 2529u);
  EXPECT_EQ(r.wparam, big);
  EXPECT_EQ(r.lparam, -5);
}

TEST_F(WindowLayerTest, SendFromAnotherThreadArrivesOnTheOwnerThread) {
  WindowHandle handle = MakeWindow("Plain", &delegate_)->handle();
  std::atomic<LResult> result{-1};
  std::thread sender([&] {
    // Never a direct call across threads: the worker must not run the window's code.
    result = SendWindowMessage(handle, 2129, 5000000000ull, 4999999999ll);
  });
  sender.join();
  EXPECT_EQ(result.load(), 0);
  ASSERT_TRUE(DispatchXEventsUntil([&] { return delegate_.count() == 1; }));
  Received r = delegate_.received()[0];
  EXPECT_EQ(r.thread, std::this_thread::get_id());
  EXPECT_EQ(r.wparam, 5000000000ull);
  EXPECT_EQ(r.lparam, 4999999999ll);
}

TEST_F(WindowLayerTest, ShowHideAndFocusWithoutWindowManager) {
  WindowHandle handle = MakeWindow("Plain", &delegate_)->handle();
  EXPECT_FALSE(IsWindowVisible(handle));
  EXPECT_TRUE(BringWindowToFront(handle));
  EXPECT_TRUE(IsWindowVisible(handle));
  Display* display = x11::XConnection::ForCurrentThread()->display();
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  EXPECT_EQ(focus, handle);
  EXPECT_TRUE(HideWindow(handle));
  EXPECT_FALSE(IsWindowVisible(handle));
  EXPECT_TRUE(ShowWindow(handle));
  EXPECT_TRUE(IsWindowVisible(handle));
}

TEST_F(WindowLayerTest, OtherEventsReachTheWindowsSink) {
  struct Sink : x11::XEventSink {
    void OnXEvent(const XEvent& event) override { types.push_back(event.type); }
    std::vector<int> types;
  } sink;
  WindowHandle handle = MakeWindow("Plain", &delegate_)->handle();
  x11::SetXEventSink(handle, &sink);
  ShowWindow(handle);
  PostWindowMessage(handle, 2126, 0, 0);
  ASSERT_TRUE(DispatchXEventsUntil([&] { return delegate_.count() == 1; }));
  // The map (sent before the message) reached the sink; the message went to the delegate only.
  EXPECT_EQ(std::count(sink.types.begin(), sink.types.end(), MapNotify), 1);
  EXPECT_EQ(std::count(sink.types.begin(), sink.types.end(), ClientMessage), 0);
}

// Records the bytes of each WM_COPYDATA while the record is valid (during the call).
class DataDelegate : public WindowDelegate {
 public:
  LResult OnWindowMessage(MessageId message, WParam wparam, LParam lparam) override {
    if (message != WM_COPYDATA) return 0;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): lparam carries the record's address
    const auto* record = reinterpret_cast<const CopyDataRecord*>(lparam);
    blocks.push_back({static_cast<WindowHandle>(wparam), record->tag,
                      std::string(reinterpret_cast<const char*>(record->data), record->size)});
    count.store(blocks.size());
    return 0;
  }
  struct Block {
    WindowHandle sender;
    std::uint64_t tag;
    std::string bytes;
  };
  std::vector<Block> blocks;
  // What another thread may read: the number of blocks so far.
  std::atomic<size_t> count{0};
};

TEST_F(WindowLayerTest, WindowDataArrivesWholeAndInOrderAcrossConnections) {
  DataDelegate receiver;
  const WindowHandle target = MakeWindow("Plain", &receiver)->handle();
  // The same thread: a direct call.
  const WindowHandle own = MakeWindow("Plain", &delegate_)->handle();
  ASSERT_TRUE(SendWindowData(target, own, 0, "abc", 3));
  ASSERT_EQ(receiver.blocks.size(), 1u);
  EXPECT_EQ(receiver.blocks[0].bytes, "abc");

  // Another connection (as another process): through a property of the sender's window. A burst
  // larger than the rotating names still arrives whole, in order, with tags above 32 bits, even
  // when the receiver reads nothing until the sender has had every chance to run ahead.
  std::atomic<int> sent{0};
  std::thread sender([&] {
    NativeWindow window;
    RecordingDelegate ignored;
    ASSERT_TRUE(window.Create(NativeWindowOptions{}, &ignored));
    std::string block(2696, '\0');
    for (int i = 0; i < 20; ++i) {
      block[0] = static_cast<char>('a' + i);
      block[2695] = static_cast<char>('A' + i);
      EXPECT_TRUE(
          SendWindowData(target, window.handle(), (1ull << 40) + i, block.data(), block.size()));
      sent.fetch_add(1);
    }
    // The window must outlive the receiver's reads of its properties.
    DispatchXEventsUntil([&] { return receiver.count.load() == 21; });
    x11::XConnection::CloseForCurrentThread();
  });
  // Every name holds an unread block now; a sender that wrote over one would finish the burst at
  // once, so it gets a moment to do so before anything is read.
  const auto start = std::chrono::steady_clock::now();
  while (sent.load() < 16 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(sent.load(), 16);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(sent.load(), 16) << "the sender wrote over blocks nobody had read";
  ASSERT_TRUE(DispatchXEventsUntil([&] { return receiver.blocks.size() == 21; }));
  sender.join();
  for (int i = 0; i < 20; ++i) {
    const DataDelegate::Block& got = receiver.blocks[1 + i];
    EXPECT_EQ(got.tag, (1ull << 40) + i);
    ASSERT_EQ(got.bytes.size(), 2696u);
    EXPECT_EQ(got.bytes[0], 'a' + i);
    EXPECT_EQ(got.bytes[2695], 'A' + i);
  }
  // A target that is gone: not handed over, and nothing left behind on the sender's window.
  EXPECT_FALSE(SendWindowData(0x7FFFFF0, own, 0, "x", 1));
  Display* display = x11::XConnection::ForCurrentThread()->display();
  int count = 0;
  Atom* names = XListProperties(display, own, &count);
  for (int i = 0; i < count; ++i) {
    char* name = XGetAtomName(display, names[i]);
    EXPECT_NE(std::string(name).rfind("_QLM_WINDOW_DATA_", 0), 0u) << name;
    XFree(name);
  }
  if (names) XFree(names);
}

class WindowManagerTest : public WindowLayerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(/*window_manager=*/true));
    // openbox announces itself before it manages windows; it is ready once it frames a probe.
    // A probe mapped too early stays unframed, so it is mapped again until one is taken.
    NativeWindow probe;
    NativeWindowOptions options;
    ASSERT_TRUE(probe.Create(options, &delegate_));
    ASSERT_TRUE(DispatchXEventsUntil([&] {
      HideWindow(probe.handle());
      ShowWindow(probe.handle());
      return DispatchXEventsUntil([&] { return Framed(probe.handle()); },
                                  std::chrono::milliseconds(200));
    }));
  }

  static bool Framed(WindowHandle window) {
    auto* connection = x11::XConnection::ForCurrentThread();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(connection->display(), window, &root, &parent, &children, &count);
    if (children) XFree(children);
    return parent != root;
  }
};

TEST_F(WindowManagerTest, FindsReparentedWindowsAndActivatesThroughTheManager) {
  WindowHandle first = MakeWindow("UnityWndClass", &delegate_)->handle();
  WindowHandle second = MakeWindow("Plain", &delegate_)->handle();
  SetWindowProp(first, "_QLM_GAME_JAPAN", first);
  ShowWindow(first);
  ShowWindow(second);
  auto* connection = x11::XConnection::ForCurrentThread();
  // Once managed, the clients sit inside frames, no longer directly under the root.
  ASSERT_TRUE(DispatchXEventsUntil([&] { return Framed(first) && Framed(second); }));
  EXPECT_EQ(FindWindowsWithOwnProp("_QLM_GAME_JAPAN"), std::vector<WindowHandle>{first});
  EXPECT_EQ(FindWindowByClass("UnityWndClass"), first);

  EXPECT_TRUE(BringWindowToFront(first));
  EXPECT_TRUE(DispatchXEventsUntil(
      [&] { return GetWindowProp(connection->root(), "_NET_ACTIVE_WINDOW") == first; }));

  // Hidden (as in the tray), the window leaves the manager's list and its frame, and is still
  // found; brought to the front again it is shown and active.
  EXPECT_TRUE(HideWindow(first));
  ASSERT_TRUE(DispatchXEventsUntil([&] { return !Framed(first); }));
  EXPECT_FALSE(IsWindowVisible(first));
  EXPECT_EQ(FindWindowsWithOwnProp("_QLM_GAME_JAPAN"), std::vector<WindowHandle>{first});
  EXPECT_TRUE(BringWindowToFront(first));
  EXPECT_TRUE(DispatchXEventsUntil([&] {
    return IsWindowVisible(first) &&
           GetWindowProp(connection->root(), "_NET_ACTIVE_WINDOW") == first;
  }));
}

TEST_F(WindowManagerTest, AttentionRequestSetsTheStateOfLiveWindowsOnly) {
  // The manager flags only windows that are not active: another window has the focus.
  WindowHandle window = MakeWindow("Plain", &delegate_)->handle();
  WindowHandle active = MakeWindow("Plain", &delegate_)->handle();
  ShowWindow(window);
  ShowWindow(active);
  auto* connection = x11::XConnection::ForCurrentThread();
  ASSERT_TRUE(DispatchXEventsUntil([&] { return Framed(window) && Framed(active); }));
  BringWindowToFront(active);
  ASSERT_TRUE(DispatchXEventsUntil(
      [&] { return GetWindowProp(connection->root(), "_NET_ACTIVE_WINDOW") == active; }));
  const Atom state = connection->GetAtom("_NET_WM_STATE");
  const Atom attention = connection->GetAtom("_NET_WM_STATE_DEMANDS_ATTENTION");
  auto has_attention = [&] {
    auto values = x11::ReadLongProperty(connection, window, state, XA_ATOM);
    return std::find(values.begin(), values.end(), attention) != values.end();
  };
  EXPECT_FALSE(has_attention());
  EXPECT_TRUE(RequestWindowAttention(window));
  EXPECT_TRUE(DispatchXEventsUntil(has_attention));
  EXPECT_FALSE(RequestWindowAttention(0x7FFFFF0));
}

}  // namespace
}  // namespace platform
