// The inflater must be zlib's inflate in everything but speed: the same bytes from every stream
// zlib accepts, and a refusal of every stream zlib refuses. zlib is the oracle throughout.

#include "update/patch/inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Compress(const Bytes& data, int level, int strategy) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&stream, data.size()) + 64);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// zlib's verdict: the whole output when the stream ends properly within `limit` bytes.
bool ZlibInflate(const Bytes& stream_bytes, size_t limit, Bytes* out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  out->assign(limit + 1, 0);
  stream.next_in = const_cast<Bytef*>(stream_bytes.data());
  stream.avail_in = static_cast<uInt>(stream_bytes.size());
  stream.next_out = out->data();
  stream.avail_out = static_cast<uInt>(out->size());
  const int status = inflate(&stream, Z_FINISH);
  out->resize(stream.total_out);
  inflateEnd(&stream);
  return status == Z_STREAM_END;
}

// Ours, taken in views of `step` bytes; stops past `limit` bytes.
bool OursInflate(const Bytes& stream_bytes, size_t limit, int64_t step, Bytes* out) {
  Inflater inflater(stream_bytes.data(), static_cast<int64_t>(stream_bytes.size()));
  out->clear();
  for (;;) {
    const unsigned char* data = nullptr;
    int64_t got = 0;
    const Inflater::Status status = inflater.Next(step, &data, &got);
    if (status == Inflater::Status::kEnd) return true;
    if (status == Inflater::Status::kError) return false;
    EXPECT_GT(got, 0);
    out->insert(out->end(), data, data + got);
    if (out->size() > limit) return false;
  }
}

Bytes Sample(const std::string& kind, size_t size, std::mt19937* random) {
  Bytes data(size, 0);
  if (kind == "random") {
    for (auto& byte : data) byte = static_cast<unsigned char>((*random)());
  } else if (kind == "text") {
    const std::string words[] = {"quell ", "march ", "launcher ", "patch ", "the ", "of ", "\n"};
    size_t at = 0;
    while (at < size) {
      for (const char c : words[(*random)() % 7]) {
        if (at < size) data[at++] = static_cast<unsigned char>(c);
      }
    }
  } else if (kind == "sparse") {  // a diff block: zeros with changed bytes here and there
    for (size_t i = 0; i + 64 < size; i += 1 + (*random)() % 20000) {
      const size_t run = (*random)() % 64;
      for (size_t k = 0; k < run; ++k) data[i + k] = static_cast<unsigned char>((*random)());
    }
  } else if (kind == "periods") {  // repeats of every period a back reference may overlap
    size_t at = 0;
    while (at < size) {
      const size_t period = 2 + (*random)() % 300;
      const size_t repeat = period * (1 + (*random)() % 20);
      for (size_t k = 0; k < repeat && at < size; ++k, ++at) {
        data[at] = k < period ? static_cast<unsigned char>((*random)()) : data[at - period];
      }
    }
  } else if (kind == "runs") {
    size_t at = 0;
    while (at < size) {
      const unsigned char value = static_cast<unsigned char>((*random)());
      const size_t run = 1 + (*random)() % 5000;
      for (size_t k = 0; k < run && at < size; ++k) data[at++] = value;
    }
  }
  return data;
}

TEST(InflaterTest, GivesZlibsBytesForEveryKindOfDataLevelStrategyAndReadStep) {
  std::mt19937 random(7);
  const struct {
    int level;
    int strategy;
  } settings[] = {{0, Z_DEFAULT_STRATEGY},
                  {1, Z_DEFAULT_STRATEGY},
                  {6, Z_DEFAULT_STRATEGY},
                  {9, Z_DEFAULT_STRATEGY},
                  {6, Z_FILTERED},
                  {6, Z_HUFFMAN_ONLY},
                  {6, Z_RLE},
                  {6, Z_FIXED}};
  const size_t sizes[] = {0, 1, 300, 70000, 1 << 20};
  for (const std::string kind : {"zeros", "random", "text", "sparse", "periods", "runs"}) {
    for (const size_t size : sizes) {
      const Bytes data = Sample(kind, size, &random);
      for (const auto& setting : settings) {
        const Bytes compressed = Compress(data, setting.level, setting.strategy);
        for (const int64_t step : {int64_t{1} << 30, int64_t{4093}, int64_t{1}}) {
          if (step == 1 && size > 70000) continue;
          SCOPED_TRACE(kind + " size " + std::to_string(size) + " level " +
                       std::to_string(setting.level) + " strategy " +
                       std::to_string(setting.strategy) + " step " + std::to_string(step));
          Bytes out;
          ASSERT_TRUE(OursInflate(compressed, size, step, &out));
          ASSERT_EQ(out, data);
        }
      }
    }
  }
}

TEST(InflaterTest, ACopyReadsOnFromWhereTheOriginalStood) {
  std::mt19937 random(11);
  const Bytes data = Sample("periods", 3 << 20, &random);
  const Bytes compressed = Compress(data, 6, Z_DEFAULT_STRATEGY);
  Inflater original(compressed.data(), static_cast<int64_t>(compressed.size()));
  Bytes head(1234567);
  ASSERT_TRUE(original.Read(head.data(), static_cast<int64_t>(head.size())));
  Inflater copy = original;
  Bytes rest_original(data.size() - head.size());
  Bytes rest_copy(rest_original.size());
  ASSERT_TRUE(original.Read(rest_original.data(), static_cast<int64_t>(rest_original.size())));
  ASSERT_TRUE(copy.Read(rest_copy.data(), static_cast<int64_t>(rest_copy.size())));
  EXPECT_EQ(rest_original, rest_copy);
  EXPECT_TRUE(std::equal(rest_copy.begin(), rest_copy.end(), data.begin() + head.size()));
  unsigned char beyond = 0;
  EXPECT_FALSE(copy.Read(&beyond, 1));
}

// Damaged streams: zlib and ours agree on every one, and on the bytes of those accepted.
TEST(InflaterTest, AgreesWithZlibOnDamagedStreams) {
  std::mt19937 random(2026);
  std::vector<Bytes> originals;
  for (const std::string kind : {"text", "sparse", "periods", "random"}) {
    const Bytes data = Sample(kind, 3000, &random);
    originals.push_back(Compress(data, 6, Z_DEFAULT_STRATEGY));
    originals.push_back(Compress(data, 9, Z_FIXED));
    originals.push_back(Compress(data, 0, Z_DEFAULT_STRATEGY));
  }
  // Hand-made: a preset dictionary, a 64 KiB window, an empty stream, a stored block whose
  // length and complement disagree, a block of the reserved type, a distance before the start.
  originals.push_back({0x78, 0xbb, 0, 0, 0, 1});
  originals.push_back({0x88, 0x98, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  originals.push_back({});
  originals.push_back({0x78, 0x01, 0x01, 0x01, 0x00, 0xfe, 0xfe, 0x41, 0, 0x42, 0, 0x42});
  originals.push_back({0x78, 0x01, 0x07, 0x00});
  originals.push_back({0x78, 0x9c, 0x63, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01});

  // The undamaged streams give 3000 bytes; a damaged one may give more, never this much.
  constexpr size_t kLimit = 1 << 14;
  int accepted = 0;
  int refused = 0;
  for (int i = 0; i < 10000; ++i) {
    Bytes mutant = originals[i % originals.size()];
    const int mutations = 1 + static_cast<int>(random() % 3);
    for (int m = 0; m < mutations && !mutant.empty(); ++m) {
      const size_t at = random() % mutant.size();
      switch (random() % 5) {
        case 0:
          mutant[at] = static_cast<unsigned char>(random());
          break;
        case 1:
        case 2:
          mutant[at] ^= static_cast<unsigned char>(1u << (random() % 8));
          break;
        case 3:
          mutant.resize(at);
          break;
        default:
          mutant.insert(mutant.begin() + static_cast<std::ptrdiff_t>(at),
                        static_cast<unsigned char>(random()));
      }
    }
    Bytes theirs;
    Bytes ours;
    const bool zlib_ok = ZlibInflate(mutant, kLimit, &theirs);
    const bool ours_ok =
        OursInflate(mutant, kLimit, 1 + static_cast<int64_t>(random() % 5000), &ours);
    ASSERT_EQ(ours_ok, zlib_ok) << "mutant " << i;
    if (zlib_ok) {
      ASSERT_EQ(ours, theirs) << "mutant " << i;
      ++accepted;
    } else {
      ++refused;
    }
  }
  // Both verdicts must have been put to the test (the trailer's checksum refuses most damage).
  EXPECT_GT(accepted, 10);
  EXPECT_GT(refused, 5000);
}

}  // namespace
