// The X clipboard against a second X client (a thread with a connection of its own) on a private
// Xvfb: pasting what the other client owns leaves it the owner; what the launcher copies is read
// as UTF8_STRING, STRING and TARGETS; our own copy reads without a round trip; an owner that never
// answers costs a bounded wait and leaves other events queued in order; incremental transfers up
// to the cap; invalid UTF-8 and NULs.

// gtest before Xlib: Xlib defines macros (None, Bool) that collide with gtest names.
#include <gtest/gtest.h>

#include "platform/tests/window_test_fixture.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/clipboard.h"
#include "platform/testing/clipboard_peer.h"

namespace platform {
namespace {

using platform_testing::Peer;
using platform_testing::PeerMode;

class ClipboardTest : public WindowSystemTest {
 protected:
  void SetUp() override {
    WindowSystemTest::SetUp();
    clipboard_ = CreateX11Clipboard();
    ASSERT_TRUE(clipboard_);
  }
  void TearDown() override {
    clipboard_.reset();
    WindowSystemTest::TearDown();
  }
  // Runs the UI loop (which serves our selection) until the peer's read has its answer.
  std::pair<std::string, std::string> PeerRead(Peer& peer, const char* target) {
    auto answer = peer.Read(target);
    EXPECT_TRUE(RunUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return answer.get();
  }

  std::unique_ptr<Clipboard> clipboard_;
};

TEST_F(ClipboardTest, PastingWhatAnotherClientOwnsLeavesItTheOwner) {
  Peer peer;
  peer.Own("a1b2", PeerMode::kAnswer);
  EXPECT_EQ(clipboard_->GetText(), L"a1b2");
  EXPECT_EQ(clipboard_->GetText(), L"a1b2");
  EXPECT_TRUE(peer.OwnsClipboard(Display_())) << "a paste never takes the selection";
}

TEST_F(ClipboardTest, WhatTheLauncherCopiesIsReadByAnotherClient) {
  Peer peer;
  ASSERT_TRUE(clipboard_->SetText(L"Gr\u00fc\u00dfe \u2713 10240"));
  EXPECT_EQ(PeerRead(peer, "UTF8_STRING"), std::make_pair(std::string("Gr\xc3\xbc\xc3\x9f"
                                                                      "e \xe2\x9c\x93 10240"),
                                                          std::string("UTF8_STRING")));
  EXPECT_EQ(PeerRead(peer, "STRING"), std::make_pair(std::string("Gr\xfc\xdf"
                                                                 "e ? 10240"),
                                                     std::string("STRING")));
  EXPECT_EQ(PeerRead(peer, "TARGETS").first, "TARGETS UTF8_STRING STRING TEXT ");
  EXPECT_EQ(PeerRead(peer, "image/png").second, "refused");
  // Our own copy reads back without asking the server.
  EXPECT_EQ(clipboard_->GetText(), L"Gr\u00fc\u00dfe \u2713 10240");
  // Another client taking the selection ends ours.
  peer.Own("theirs", PeerMode::kAnswer);
  ASSERT_TRUE(RunUntil([&] { return clipboard_->GetText() == L"theirs"; }));
}

TEST_F(ClipboardTest, SilentOwnerCostsABoundedWaitAndOtherEventsStayInOrder) {
  Display* display = Display_();
  const ::Window mine =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSync(display, False);
  Peer peer;
  peer.Poke(mine, 1);
  peer.Poke(mine, 2);
  peer.Own("never", PeerMode::kNeverAnswer);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(clipboard_->GetText(), L"");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(5)) << "bounded (two targets tried)";
  // The pokes arrived while the paste waited; they are still there, first one first.
  for (long n : {1L, 2L}) {
    XEvent event;
    ASSERT_TRUE(XCheckTypedWindowEvent(display, mine, ClientMessage, &event));
    EXPECT_EQ(event.xclient.data.l[0], n);
  }
  XDestroyWindow(display, mine);
}

TEST_F(ClipboardTest, IncrementalTransfersUpToTheCap) {
  Peer small;
  small.Own("", PeerMode::kIncremental, 200 * 1024);
  std::wstring text = clipboard_->GetText();
  EXPECT_EQ(text.size(), 200u * 1024);
  small.Stop();

  Peer big;
  big.Own("", PeerMode::kIncremental, kMaxClipboardBytes + 64 * 1024);
  EXPECT_EQ(clipboard_->GetText(), L"") << "over the cap: nothing";
}

TEST_F(ClipboardTest, TheProcessClipboardStaysWhenAnotherThreadsConnectionCloses) {
  Clipboard* shared = GetClipboard();
  ASSERT_TRUE(shared->SetText(L"ours"));
  std::thread other([] {
    ASSERT_TRUE(x11::XConnection::ForCurrentThread());
    x11::XConnection::CloseForCurrentThread();
  });
  other.join();
  EXPECT_EQ(GetClipboard(), shared);
  Peer peer;
  EXPECT_EQ(PeerRead(peer, "UTF8_STRING").first, "ours") << "its window still serves";
  // The fixture's server stop closes this thread's connection, which takes the clipboard along.
}

TEST_F(ClipboardTest, InvalidUtf8AndNuls) {
  Peer peer;
  peer.Own(std::string("ab\xff\xfe"
                       "c\0d",
                       7),
           PeerMode::kAnswer);
  EXPECT_EQ(clipboard_->GetText(), L"ab\ufffd\ufffdc");
}

}  // namespace
}  // namespace platform
