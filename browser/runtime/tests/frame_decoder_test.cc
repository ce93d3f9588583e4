/*
 * Feeds base64 PNG text to the frame decoder and checks the pixels, callbacks and counters that
 * come out. Each job carries its data, the expected size, callbacks for the frame, the
 * acknowledgement and a size mismatch, and an optional slot holding the page's previous frame.
 * Callbacks run away from the submitting thread, so the tests wait on a promise for the frame and
 * call Flush before reading counters. The remaining tests cover base64 decoding, reuse and release
 * of buffers, and how successive frames are linked.
 */
#include "browser/runtime/frame_decoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "browser/runtime/base64.h"
#include "browser/runtime/tests/test_png.h"

namespace {

using cef_runtime::Base64Encode;
using cef_runtime::FrameDecoder;
using cef_runtime::PaintFramePtr;
using cef_runtime_testing::SolidPng;

// One source pixel in RGBA order and the BGRA bytes it must become. The third row shows the clamp:
// with alpha 64, red 200 and green 100 drop to 64 while blue 50 stays, giving 50, 64, 64, 64.
struct LayoutCase {
  uint8_t rgba[4];
  bool premultiplied_source;
  uint8_t bgra[4];
};

TEST(FrameDecoderTest, DecodesIntoPremultipliedTopDownBgra) {
  const LayoutCase cases[] = {
      {{255, 0, 0, 128}, false, {0, 0, 128, 128}},    // straight alpha gets multiplied
      {{128, 0, 0, 128}, true, {0, 0, 128, 128}},     // screencast data is already multiplied
      {{200, 100, 50, 64}, true, {50, 64, 64, 64}},   // values above alpha are clamped
      {{10, 20, 30, 255}, false, {30, 20, 10, 255}},  // opaque: only the byte order changes
      {{9, 9, 9, 0}, false, {0, 0, 0, 0}},            // fully transparent stays zero
  };
  for (const LayoutCase& c : cases) {
    FrameDecoder decoder;
    std::promise<PaintFramePtr> got;
    std::atomic<int> acks{0};
    decoder.Submit({SolidPng(3, 2, c.rgba), 3, 2, c.premultiplied_source,
                    [&](const PaintFramePtr& f) { got.set_value(f); }, [&] { ++acks; }, nullptr,
                    nullptr});
    // The promise is fulfilled inside the frame callback, before the acknowledgement is certain to
    // have run, so Flush must come before acks is read.
    PaintFramePtr frame = got.get_future().get();
    decoder.Flush();
    EXPECT_EQ(acks.load(), 1);
    ASSERT_EQ(frame->width, 3);
    ASSERT_EQ(frame->height, 2);
    ASSERT_EQ(frame->pixels.size(), 24u);
    // Rows are packed without padding, 3 * 2 * 4 = 24 bytes, so offset 20 is the last pixel of the
    // last row.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frame->pixels[20 + i], c.bgra[i]) << "channel " << i;
  }
}

TEST(Base64Test, DecodesEveryLengthAndRefusesWhatIsNotBase64) {
  std::string bytes;
  // The values wrap at 256 (200, 237, 18, ...), so the input mixes bytes above and below 128.
  for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<char>(i * 37 + 200));
  // Every length through two whole groups and a tail, padded and not.
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const std::string input = bytes.substr(0, length);
    std::string padded = Base64Encode(input);
    // When there is no padding, find returns npos and substr keeps the whole text, so both forms
    // are then the same.
    std::string bare = padded.substr(0, padded.find('='));
    for (const std::string& text : {padded, bare}) {
      // The old content must be replaced, not appended to, even when the input is empty.
      std::string out = "left over";
      ASSERT_TRUE(cef_runtime::Base64Decode(text, out)) << text;
      EXPECT_EQ(out, input) << text;
    }
  }
  // Each text breaks one rule. A lone fifth character carries only six bits, too few for a byte,
  // and '-' belongs to the URL-safe alphabet, not this one.
  const struct {
    const char* what;
    const char* text;
  } bad[] = {{"a character outside the alphabet", "QUJD*EVG"},
             {"one in the tail", "QUJDRE-"},
             {"a newline", "QUJD\nREVG"},
             {"a lone last character", "QUJDR"},
             {"padding inside", "QU=DREVG"}};
  for (const auto& c : bad) {
    std::string out;
    EXPECT_FALSE(cef_runtime::Base64Decode(c.text, out)) << c.what;
  }
}

// A frame let go gives its buffer to a later frame, which must show nothing of the one before.
TEST(FrameDecoderTest, AFrameInARecycledBufferShowsOnlyItsOwnPixels) {
  // No previous-frame slot is passed, so once Flush has finished the job the returned pointer is
  // what keeps the frame's buffer in use.
  auto decode = [](FrameDecoder& decoder, const uint8_t rgba[4]) {
    std::promise<PaintFramePtr> got;
    decoder.Submit({SolidPng(8, 4, rgba), 8, 4, true,
                    [&](const PaintFramePtr& f) { got.set_value(f); }, nullptr, nullptr, nullptr});
    PaintFramePtr frame = got.get_future().get();
    decoder.Flush();
    return frame;
  };
  const uint8_t red[4] = {255, 0, 0, 255};
  const uint8_t blue[4] = {0, 0, 255, 255};
  // Declared outside the block so that it is still held after the decoder is destroyed.
  PaintFramePtr kept;
  {
    FrameDecoder decoder;
    PaintFramePtr first = decode(decoder, red);
    ASSERT_TRUE(first);
    // Kept only to compare addresses; it must not be read through once the frame is let go.
    const uint8_t* buffer = first->pixels.data();
    // The frame has to go before the next decode, or its buffer would still be taken and could not
    // be reused.
    first.reset();
    PaintFramePtr second = decode(decoder, blue);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pixels.data(), buffer) << "the buffer let go was not used again";
    ASSERT_EQ(second->pixels.size(), 8u * 4u * 4u);
    for (std::size_t i = 0; i < second->pixels.size(); i += 4) {
      ASSERT_EQ(second->pixels[i], 255) << "pixel " << i / 4;  // BGRA: blue first
      ASSERT_EQ(second->pixels[i + 2], 0) << "pixel " << i / 4;
    }
    kept = std::move(second);
  }
  // A frame may outlive its decoder; letting it go then simply frees it.
  EXPECT_EQ(kept->pixels[0], 255);
  kept.reset();
}

TEST(FrameDecoderTest, BurstDeliversOnlyTheLatestAndAcknowledgesEveryFrame) {
  FrameDecoder decoder;
  std::promise<void> first_started;
  std::promise<void> release_first;
  std::shared_future<void> release = release_first.get_future().share();
  std::mutex mutex;
  std::vector<PaintFramePtr> delivered;
  std::atomic<int> acks{0};
  // The frame callback captures block by value because it runs after this lambda has returned;
  // everything else it uses is a local of the test.
  auto job = [&](uint8_t red, bool block) {
    const uint8_t rgba[4] = {red, 0, 0, 255};
    return FrameDecoder::Job{SolidPng(4, 4, rgba),
                             4,
                             4,
                             true,
                             [&, block](PaintFramePtr f) {
                               // Holds the decoder inside the first delivery. Only one job may
                               // block, since a promise can be set just once.
                               if (block) {
                                 first_started.set_value();
                                 release.wait();
                               }
                               std::lock_guard<std::mutex> lock(mutex);
                               delivered.push_back(std::move(f));
                             },
                             [&] { ++acks; },
                             nullptr,
                             nullptr};
  };
  decoder.Submit(job(10, true));
  // Without this wait the first job might still be queued, and the next Submit could replace it.
  first_started.get_future().wait();
  // Only one job waits at a time: 20 waits, 30 replaces it, then 40 replaces 30. A replaced job is
  // acknowledged at once, while the blocked one is not until its callback returns, hence exactly
  // 2.
  for (uint8_t red : {20, 30, 40}) decoder.Submit(job(red, false));
  EXPECT_EQ(acks.load(), 2);  // 20 and 30 were replaced before their turn
  release_first.set_value();
  // Waits for 10 and 40 to finish, bringing the acknowledgements to 2 + 2 = 4. The decoder is
  // declared first and so destroyed last, which means no callback may still be running when the
  // locals it uses go away.
  decoder.Flush();
  EXPECT_EQ(acks.load(), 4);
  FrameDecoder::Counts counts = decoder.counts();
  EXPECT_EQ(counts.submitted, 4);
  EXPECT_EQ(counts.replaced, 2);
  EXPECT_EQ(counts.delivered, 2);
  EXPECT_EQ(counts.failed, 0);
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(delivered.size(), 2u);
  // The first frame handed out is untouched by the decode that followed it.
  EXPECT_EQ(delivered[0]->pixels[2], 10);
  EXPECT_EQ(delivered[1]->pixels[2], 40);
}

TEST(FrameDecoderTest, DropsUndecodableAndMissizedFramesButAcknowledgesThem) {
  const uint8_t rgba[4] = {1, 2, 3, 255};
  const std::string good = SolidPng(4, 4, rgba);
  // Every case counts as failed, but only a readable PNG of the wrong size also calls the misfit
  // callback; data that cannot be decoded has no size to report.
  struct Case {
    std::string data;
    int width, height;
    int misfits;  // told of a frame of another size: the view is owed one of its own
  } cases[] = {
      {"not*base64!", 4, 4, 0},
      {Base64Encode("\x89PNG\r\n\x1a\n garbage"), 4, 4, 0},
      {good.substr(0, good.size() / 2), 4, 4, 0},  // truncated
      {good, 5, 4, 1},                             // not the view's size
  };
  for (const Case& c : cases) {
    FrameDecoder decoder;
    std::atomic<int> delivered{0};
    std::atomic<int> acks{0};
    std::atomic<int> misfits{0};
    decoder.Submit({c.data, c.width, c.height, true, [&](const PaintFramePtr&) { ++delivered; },
                    [&] { ++acks; }, nullptr, [&] { ++misfits; }});
    decoder.Flush();
    EXPECT_EQ(delivered.load(), 0);
    EXPECT_EQ(acks.load(), 1);
    EXPECT_EQ(misfits.load(), c.misfits);
    EXPECT_EQ(decoder.counts().failed, 1);
  }
}

TEST(FrameDecoderTest, AtRestItKeepsOnlyTheShownFrameAndTheNextStillFollowsIt) {
  // The argument is how long the decoder may sit idle before it gives up its spare memory.
  FrameDecoder decoder(std::chrono::milliseconds(20));
  // The decoder itself stores each delivered frame here; the test only reads it.
  auto page = std::make_shared<PaintFramePtr>();
  auto decode = [&](uint8_t red) {
    const uint8_t rgba[4] = {red, 0, 0, 255};
    std::promise<PaintFramePtr> got;
    decoder.Submit({SolidPng(64, 48, rgba), 64, 48, true,
                    [&](const PaintFramePtr& f) { got.set_value(f); }, [] {}, page, nullptr});
    return got.get_future().get();
  };
  PaintFramePtr shown = decode(10);
  // By now the slot holds the second frame, so this assignment drops the last reference to the
  // first.
  shown = decode(20);  // the first frame's buffer goes back to the decoder
  decoder.Flush();
  EXPECT_GT(decoder.counts().kept_bytes, 64 * 48 * 4) << "a spare buffer and the inflate buffer";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The release happens in the decoder's own time, so poll for it; the 20 seconds only bound a
  // failing run.
  while (decoder.counts().kept_bytes != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Zero while the slot still holds a frame shows that the shown frame is not part of this count.
  EXPECT_EQ(decoder.counts().kept_bytes, 0);
  ASSERT_EQ(*page, shown) << "the shown frame stays, for the next to be compared with";
  const PaintFramePtr next = decode(30);
  EXPECT_EQ(next->follows, shown->id);
  // Both frames are one solid colour, red 20 and then red 30, so every pixel differs and the area
  // is the whole frame.
  EXPECT_EQ(next->changed, (cef_runtime::FrameArea{0, 0, 64, 48}));
  EXPECT_EQ(next->pixels[2], 30) << "BGRA: red third";
  EXPECT_EQ(shown->pixels[2], 20);
}

TEST(FrameDecoderTest, FramesOfAPageFollowEachOtherWithWhereTheyDiffer) {
  FrameDecoder decoder;
  auto page = std::make_shared<PaintFramePtr>();
  auto other_page = std::make_shared<PaintFramePtr>();
  // The slot decides what a frame is compared with: an empty one makes it a first frame, and null
  // means no comparison at all.
  auto decode = [&](uint8_t red, const std::shared_ptr<PaintFramePtr>& previous) {
    const uint8_t rgba[4] = {red, 0, 0, 255};
    std::promise<PaintFramePtr> got;
    decoder.Submit({SolidPng(4, 3, rgba), 4, 3, true,
                    [&](const PaintFramePtr& f) { got.set_value(f); }, [] {}, previous, nullptr});
    return got.get_future().get();
  };
  const PaintFramePtr first = decode(10, page);
  const PaintFramePtr changed = decode(20, page);
  const PaintFramePtr same = decode(20, page);
  // Same pixels as the frame before, but this slot is still empty, so there is nothing to follow.
  const PaintFramePtr elsewhere = decode(20, other_page);
  const PaintFramePtr alone = decode(20, nullptr);
  decoder.Flush();
  EXPECT_EQ(first->follows, 0u) << "a page's first frame follows none";
  EXPECT_EQ(changed->follows, first->id);
  EXPECT_EQ(changed->changed, (cef_runtime::FrameArea{0, 0, 4, 3}));
  EXPECT_EQ(same->follows, changed->id);
  EXPECT_TRUE(same->changed.IsEmpty());
  EXPECT_EQ(elsewhere->follows, 0u) << "another page's frames are not compared";
  EXPECT_EQ(alone->follows, 0u);
  // The slot moves on to the newest frame even when no pixel changed.
  EXPECT_EQ(*page, same);
  // Ids must be distinct across pages and never 0, because 0 in follows means no predecessor.
  const std::set<uint64_t> ids{first->id, changed->id, same->id, elsewhere->id, alone->id};
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids.count(0), 0u);
}

}  // namespace
