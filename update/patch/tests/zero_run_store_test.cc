// The zero-run store gives back exactly the bytes it was given, however they were cut into
// appends and reads, and gives up (freeing what it held) once its runs pass the budget.

#include "update/patch/zero_run_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A block of `length` bytes: zero runs of random lengths up to `max_run` between bursts of other
// bytes (which themselves hold short zero gaps) up to `max_burst`.
Bytes Block(int64_t length, int64_t max_run, int64_t max_burst, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes block;
  while (static_cast<int64_t>(block.size()) < length) {
    block.insert(block.end(), random() % (max_run + 1), 0);
    const int64_t burst = random() % (max_burst + 1);
    for (int64_t i = 0; i < burst; ++i) {
      block.push_back(random() % 5 == 0 ? 0 : static_cast<unsigned char>(random()));
    }
  }
  block.resize(static_cast<size_t>(length));
  return block;
}

Bytes RoundTrip(const Bytes& block, int64_t append_step, int64_t read_step, ZeroRunStore* store) {
  for (size_t at = 0; at < block.size(); at += static_cast<size_t>(append_step)) {
    const size_t take = std::min(block.size() - at, static_cast<size_t>(append_step));
    EXPECT_TRUE(store->Append(block.data() + at, static_cast<int64_t>(take)));
  }
  EXPECT_TRUE(store->Finish());
  EXPECT_EQ(store->length(), static_cast<int64_t>(block.size()));
  auto reader = store->NewReader();
  Bytes out(block.size());
  for (size_t at = 0; at < out.size(); at += static_cast<size_t>(read_step)) {
    const size_t take = std::min(out.size() - at, static_cast<size_t>(read_step));
    EXPECT_TRUE(reader->Read(out.data() + at, static_cast<int64_t>(take)));
  }
  // Nothing beyond the block.
  unsigned char extra = 0;
  EXPECT_FALSE(reader->Read(&extra, 1));
  // Added over other bytes, the same block in the same steps, its zero runs skipped.
  auto adder = store->NewReader();
  Bytes sums(block.size(), 0x5a);
  Bytes scratch(static_cast<size_t>(read_step));
  for (size_t at = 0; at < sums.size(); at += static_cast<size_t>(read_step)) {
    const size_t take = std::min(sums.size() - at, static_cast<size_t>(read_step));
    EXPECT_TRUE(adder->AddTo(sums.data() + at, static_cast<int64_t>(take), scratch.data()));
  }
  EXPECT_FALSE(adder->AddTo(&extra, 1, scratch.data()));
  for (size_t i = 0; i < sums.size(); ++i) {
    if (sums[i] != static_cast<unsigned char>(0x5a + block[i])) {
      ADD_FAILURE() << "sum differs at " << i;
      break;
    }
  }
  return out;
}

TEST(ZeroRunStoreTest, GivesBackExactlyWhatItWasGiven) {
  struct Case {
    const char* name;
    Bytes block;
  };
  Bytes lone(1000, 0);
  lone[0] = lone[999] = 7;
  Bytes short_gaps;  // gaps just below and at the length that ends other bytes
  for (int gap = 1; gap < 12; ++gap) {
    short_gaps.push_back(9);
    short_gaps.insert(short_gaps.end(), static_cast<size_t>(gap), 0);
  }
  // Other bytes up to one short of a literal piece, then a short gap and more: the gap must not
  // carry the piece past its largest size.
  Bytes gap_at_the_piece_end(65535, 5);
  gap_at_the_piece_end.insert(gap_at_the_piece_end.end(), {0, 0, 6, 6, 6, 6, 6});
  // Zero runs long enough to be skipped in whole blocks, ending at each place a block or a pair
  // of blocks can end: at its first or last byte, inside it, in the bytes after the last whole
  // block, at the very last byte.
  Bytes run_ends(4096 + 37, 0);
  for (const size_t at : {size_t{0}, size_t{63}, size_t{64}, size_t{127}, size_t{128}, size_t{200},
                          size_t{255}, size_t{1000}, size_t{4095}, size_t{4096}, size_t{4100}}) {
    run_ends[at] = static_cast<unsigned char>(at | 1);
  }
  Bytes last_byte(8192, 0);
  last_byte.back() = 1;
  Bytes last_of_whole_blocks(8192, 0);
  last_of_whole_blocks[8191 - 64] = 2;
  const std::vector<Case> cases = {
      {"empty", {}},
      {"zero runs ending at every place in a block", run_ends},
      {"zeros up to the last byte", last_byte},
      {"zeros up to the last byte of a block", last_of_whole_blocks},
      {"a short gap where a literal piece ends", gap_at_the_piece_end},
      {"zeros only", Bytes(100000, 0)},
      {"other bytes only, longer than a literal piece", Block(300000, 0, 5000, 1)},
      {"lone bytes at both ends", lone},
      {"short and long gaps", short_gaps},
      {"scattered changes", Block(200000, 200, 3, 2)},
      {"long runs and bursts", Block(400000, 70000, 70000, 3)},
  };
  for (const Case& c : cases) {
    for (const int64_t append_step : {int64_t{1}, int64_t{7}, int64_t{4096}, int64_t{1} << 20}) {
      for (const int64_t read_step : {int64_t{1}, int64_t{13}, int64_t{1} << 20}) {
        ZeroRunStore store(int64_t{64} << 20);
        EXPECT_EQ(RoundTrip(c.block, append_step, read_step, &store), c.block)
            << c.name << ", appends of " << append_step << ", reads of " << read_step;
      }
    }
  }
}

TEST(ZeroRunStoreTest, LongZeroRunsTakeAlmostNoMemory) {
  ZeroRunStore store(1024);
  const Bytes zeros(1 << 20, 0);
  Bytes block;
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(store.Append(zeros.data(), static_cast<int64_t>(zeros.size())));
    const unsigned char change = 3;
    ASSERT_TRUE(store.Append(&change, 1));
  }
  ASSERT_TRUE(store.Finish());
  EXPECT_LE(store.footprint(), 1024);
}

TEST(ZeroRunStoreTest, GivesUpPastItsBudgetAndFreesWhatItHeld) {
  const Bytes block = Block(1 << 20, 3, 200, 4);
  ZeroRunStore store(64 << 10);
  bool refused = false;
  for (size_t at = 0; at < block.size() && !refused; at += 4096) {
    refused = !store.Append(block.data() + at, 4096);
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(store.Append(block.data(), 1));
  EXPECT_FALSE(store.Finish());
  EXPECT_FALSE(store.kept());
  EXPECT_EQ(store.footprint(), 0);
  EXPECT_EQ(store.NewReader(), nullptr);
}

}  // namespace
