// libFuzzer entry: the input is a byte stream from the other end of the game bridge. It is split
// into lines as both ends split it, and every line is parsed. A line that parses must hold what
// the protocol promises to whoever acts on it: no handle 0, no message outside the game's range,
// no unchecked balloon record; a refusal must name its reason.
// Build with clang and -fsanitize=fuzzer,address,undefined.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/wine_bridge/bridge_protocol.h"

namespace bridge = platform::wine_bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bridge::LineReader reader;
  reader.Append(reinterpret_cast<const char*>(data), size);
  reader.Append("\n", 1);
  std::string text;
  for (;;) {
    const auto result = reader.Next(&text);
    if (result == bridge::LineReader::Result::kNone) break;
    if (result == bridge::LineReader::Result::kOverlong) continue;
    if (text.size() + 1 > bridge::kMaxLineBytes) std::abort();
    std::string why;
    const auto line = bridge::ParseLine(text, &why);
    if (!line) {
      if (why.empty()) std::abort();
      continue;
    }
    for (std::uint64_t handle : line->handles) {
      if (handle == 0) std::abort();
    }
    if ((line->verb == bridge::Verb::kPost || line->verb == bridge::Verb::kMsg) &&
        (line->message < bridge::kFirstGameMessage || line->message > bridge::kLastGameMessage)) {
      std::abort();
    }
    if (line->verb == bridge::Verb::kData &&
        bridge::CheckBalloonRecord(line->bytes.data(), line->bytes.size()) != nullptr) {
      std::abort();
    }
  }
  return 0;
}
