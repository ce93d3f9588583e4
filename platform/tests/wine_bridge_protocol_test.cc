/*
 * Checks the bridge's line protocol in memory, with no process, pipe or socket involved. Accepted
 * lines are compared field by field, and refused ones must give a reason and still yield the
 * number to answer under. Balloon records are built as raw bytes, written as hex text by the
 * bridge's own formatter and parsed back, so both directions have to agree. The log budget gets
 * its times from the test and the line reader its input in chosen pieces, so nothing here sleeps
 * or depends on timing. The tests share no state; each builds its own records and objects.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/wine_bridge/bridge_protocol.h"
#include "platform/wine_bridge/log_budget.h"

namespace platform::wine_bridge {
namespace {

// The smallest record the check accepts, which other tests damage in one place at a time. The zero
// fill matters: it leaves a terminator in each text field, so setting one byte of the title
// (offset 0) and one of the text (offset 128) still leaves both terminated.
std::vector<std::uint8_t> SoundRecord() {
  std::vector<std::uint8_t> record(kBalloonRecordBytes, 0);
  record[0] = 'T';
  record[128] = 'x';
  record[kBalloonWindowOffset] = 0x42;
  return record;
}

// Writes a record as a data line with tag 0 and the hex number 1f, which the parser hands back in
// extra as 0x1f.
std::string DataLine(const std::vector<std::uint8_t>& record) {
  return "data 0 1f " + FormatBytes(record.data(), record.size());
}

TEST(WineBridgeProtocolTest, GoodLinesParseToTheirFields) {
  struct Case {
    std::string text;
    Verb verb;
    std::uint64_t id;
    std::vector<std::uint64_t> handles;
    std::uint32_t message;
    std::uint64_t wparam;
    std::int64_t lparam;
    std::string name;
  };
  // IDs, messages, wparam and lparam are decimal, while handles are bare hex: "post 10 30064 2529
  // ..." gives ID 10, handle 0x30064 and message 2529. Verbs that carry no ID, such as msg and
  // gone, leave it 0. A windows reply may list no handles at all, and an error keeps the rest of
  // its line, spaces included, as its name.
  const Case cases[] = {
      {"find-prop 7 _QLM_GAME_JAPAN", Verb::kFindProp, 7, {}, 0, 0, 0, "_QLM_GAME_JAPAN"},
      {"find-class 8 UnityWndClass", Verb::kFindClass, 8, {}, 0, 0, 0, "UnityWndClass"},
      {"is-window 9 1a2b", Verb::kIsWindow, 9, {0x1a2b}, 0, 0, 0, ""},
      {"post 10 30064 2529 18446744073709551615 -9223372036854775808",
       Verb::kPost,
       10,
       {0x30064},
       2529,
       UINT64_MAX,
       INT64_MIN,
       ""},
      {"front 11 ffffffffffffffff", Verb::kFront, 11, {UINT64_MAX}, 0, 0, 0, ""},
      {"flash 14 1a2b", Verb::kFlash, 14, {0x1a2b}, 0, 0, 0, ""},
      {"ping 15", Verb::kPing, 15, {}, 0, 0, 0, ""},
      {"pong 15", Verb::kPong, 15, {}, 0, 0, 0, ""},
      {"windows 12", Verb::kWindows, 12, {}, 0, 0, 0, ""},
      {"windows 13 10 20 30", Verb::kWindows, 13, {0x10, 0x20, 0x30}, 0, 0, 0, ""},
      {"msg 2525 0 196708", Verb::kMsg, 0, {}, 2525, 0, 196708, ""},
      {"msg 2532 0 0", Verb::kMsg, 0, {}, 2532, 0, 0, ""},
      {"game-window 30064", Verb::kGameWindow, 0, {0x30064}, 0, 0, 0, ""},
      {"gone 30064", Verb::kGone, 0, {0x30064}, 0, 0, 0, ""},
      {"close", Verb::kClose, 0, {}, 0, 0, 0, ""},
      {"error 4 unknown handle 77", Verb::kError, 4, {}, 0, 0, 0, "unknown handle 77"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    const auto line = ParseLine(c.text, &why);
    // Stops the test here on a refusal, because the checks below dereference the result.
    ASSERT_TRUE(line) << why;
    EXPECT_EQ(line->verb, c.verb);
    EXPECT_EQ(line->id, c.id);
    EXPECT_EQ(line->handles, c.handles);
    EXPECT_EQ(line->message, c.message);
    EXPECT_EQ(line->wparam, c.wparam);
    EXPECT_EQ(line->lparam, c.lparam);
    EXPECT_EQ(line->name, c.name);
  }
  // These replies fill value, extra or bytes, which the table has no columns for. The last number
  // of done is hex: 3a00001 becomes 0x3a00001.
  const auto done = ParseLine("done 5 1 3a00001");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->value, 1u);
  EXPECT_EQ(done->extra, 0x3a00001u);
  const auto alive = ParseLine("alive 6 0");
  ASSERT_TRUE(alive);
  EXPECT_EQ(alive->verb, Verb::kAliveReply);
  const auto record = SoundRecord();
  const auto data = ParseLine(DataLine(record));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->extra, 0x1fu);
  EXPECT_EQ(data->bytes, record);
}

TEST(WineBridgeProtocolTest, HostileLinesAreRefusedWithAReason) {
  auto record = SoundRecord();
  auto unterminated = record;
  for (std::size_t i = 0; i < 128; ++i) unterminated[i] = 'A';  // the title fills its field
  auto soundFull = record;
  // Fills everything from the end of the text field at 640 up to the window value, so this last
  // stretch has no terminator while title and text stay valid.
  for (std::size_t i = 640; i < kBalloonWindowOffset; ++i) soundFull[i] = 1;
  const std::vector<std::uint8_t> shortRecord(record.begin(), record.end() - 1);
  // Most entries are one step away from a line that parses, so that a single rule refuses them.
  // The two overflow cases are one past INT64_MAX and one past UINT64_MAX, whose neighbours inside
  // the range are accepted above. The data line with an extra "0" has an odd count of hex digits,
  // so its last byte is incomplete.
  const std::string cases[] = {
      "",
      "hello",
      "launch 1 calc.exe",                      // not a verb of ours
      "post 1 1a 16 0 0",                       // WM_CLOSE: outside the game's range
      "post 1 1a 2524 0 0",                     // just below
      "post 1 1a 2533 0 0",                     // just above
      "msg 2 0 0",                              // the bridge relays game messages only
      "post 1 0 2527 0 4",                      // handle 0
      "post 1 1A 2527 0 4",                     // uppercase hex
      "post 1 0x1a 2527 0 4",                   // prefixed hex
      "post 1 11112222333344445 2527 0 4",      // 17 hex digits
      "post 1 1a 2527 0 9223372036854775808",   // lparam overflow
      "post 1 1a 2527 18446744073709551616 0",  // wparam overflow
      "post 1 1a 2527 0",                       // a word short
      "post  1 1a 2527 0 4",                    // doubled space
      "post 1 1a 2527 0 4 ",                    // trailing space
      "is-window 1 1a\r",                       // a control byte
      "is-window -1 1a",
      "find-prop 1 _QLM GAME",  // two names
      "find-prop 1 " + std::string(kMaxNameBytes + 1, 'N'),
      "find-class 1 Unity/Wnd",
      "windows 1 1a zz",
      "done 1 2",
      "alive 1 1a",  // a reply is 0 or 1
      "error 1",
      "data 0 1f " + FormatBytes(shortRecord.data(), shortRecord.size()),
      DataLine(unterminated),
      DataLine(soundFull),
      "data 1 1f " + FormatBytes(record.data(), record.size()),  // not the balloon's tag
      "data 0 1f " + FormatBytes(record.data(), record.size()) + "0",
      "find-prop 1 " + std::string(kMaxLineBytes, 'a'),
      "flash 1",
      "flash 1 0",
      "ping",
      "ping 1 2",
      "pong x",
      "game-window",
      "game-window 0",
      "game-window 1a 1b",
      "gone",
      "gone 0",
      "gone 1a 1b",
      "close 0",
      "close ",
  };
  for (const std::string& text : cases) {
    // Cut to 60 characters because some cases are as long as the line limit or hold a whole
    // record.
    SCOPED_TRACE(text.substr(0, 60));
    std::string why;
    EXPECT_FALSE(ParseLine(text, &why));
    EXPECT_FALSE(why.empty());
  }
}

// A refusal answers the command's own ID, so that its asker stops waiting at once; a line that
// is no command (or has no number where the ID goes) is answered with 0.
TEST(WineBridgeProtocolTest, ARefusalCarriesTheCommandsOwnId) {
  // The ID is read even where the rest of the line is bad. It has to be a complete number that
  // fits 64 bits: 18446744073709551615 is kept, one more gives 0, and so does "12" with a control
  // byte stuck to it.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"post 3 1a 16 0 0", 3},
      {"post 4 1a", 4},
      {"is-window 18446744073709551615 zz", UINT64_MAX},
      {"find-prop 6 two words", 6},
      {"find-class 7 Unity/Wnd", 7},
      {"front 8 0x1a", 8},
      {"flash 9", 9},
      {"ping 10 11", 10},
      {"post x 1a 2527 0 0", 0},
      {"post -1 1a 2527 0 0", 0},
      {"post 18446744073709551616 1a 2527 0 0", 0},
      {"post", 0},
      {"launch 1 calc.exe", 0},
      {"windows 5 1a zz", 0},  // a reply, nobody waits for an answer
      {"\x01\x01", 0},
      {"post 12\x01 1a", 0},
  };
  for (const auto& [text, id] : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseLine(text));
    // Works from the raw text, since a refused line leaves no parsed result to take the ID from.
    EXPECT_EQ(RequestIdOf(text), id);
  }
}

TEST(WineBridgeProtocolTest, LogBudgetLetsABurstThroughAndCountsTheRest) {
  using Clock = LogBudget::Clock;
  const Clock::time_point start{};
  // Times are offsets in milliseconds from one hour past the clock's epoch, so none of them equals
  // a default time_point.
  const auto at = [&](int ms) {
    return start + std::chrono::milliseconds(ms) + std::chrono::hours(1);
  };
  LogBudget budget(2, std::chrono::seconds(1));
  std::uint64_t held = 0;
  EXPECT_TRUE(budget.Take(&held, at(0)));
  EXPECT_TRUE(budget.Take(&held, at(10)));
  // The offsets run from 20 to 919 and then start again at 20, so all 1000 calls fall inside the
  // first one-second period, whose two lines are already spent.
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(budget.Take(&held, at(20 + i % 900)));
  EXPECT_EQ(budget.TakeHeldBackOfPastPeriod(at(999)), 0u);  // the period still runs
  // The next period's first line says how many were held back.
  EXPECT_TRUE(budget.Take(&held, at(1000)));
  // The count is handed over once: the first line of the new period gets 1000, the second gets 0.
  EXPECT_EQ(held, 1000u);
  EXPECT_TRUE(budget.Take(&held, at(1001)));
  EXPECT_EQ(held, 0u);
  // Third line of the period that began at 1000, so it is held back; it is the 1 reported at 2500,
  // and asking again at 2600 finds 0.
  EXPECT_FALSE(budget.Take(&held, at(1002)));
  // Or, when no line comes, whoever asks once the period is over.
  EXPECT_EQ(budget.TakeHeldBackOfPastPeriod(at(2500)), 1u);
  EXPECT_EQ(budget.TakeHeldBackOfPastPeriod(at(2600)), 0u);
}

// The check returns null for a sound record and otherwise a fixed text, which is compared by
// content and not by pointer.
TEST(WineBridgeProtocolTest, BalloonRecordCheckNamesTheFault) {
  auto record = SoundRecord();
  EXPECT_EQ(CheckBalloonRecord(record.data(), record.size()), nullptr);
  EXPECT_STREQ(CheckBalloonRecord(record.data(), record.size() - 1),
               "balloon record of the wrong size");
  auto text = record;
  for (std::size_t i = 128; i < 640; ++i) text[i] = 0x20;
  EXPECT_STREQ(CheckBalloonRecord(text.data(), text.size()),
               "balloon record field without its NUL");
  // A unit is two bytes: a zero byte inside a character is no NUL.
  auto title = record;
  // Only even offsets are set, giving 64 units of the bytes 61 00. A search for a single zero byte
  // would stop at offset 1 and wrongly accept this full title.
  for (std::size_t i = 0; i < 128; i += 2) title[i] = 'a';
  EXPECT_STREQ(CheckBalloonRecord(title.data(), title.size()),
               "balloon record field without its NUL");
}

TEST(WineBridgeProtocolTest, LineReaderDropsAnOverlongLineAndReadsOn) {
  LineReader reader;
  std::string line;
  // The second line is cut in the middle of its number, so the reader has to hold "msg 25" back
  // until "32 0 0" and the newline arrive.
  reader.Append("hello 1\nmsg 25", 14);
  EXPECT_EQ(reader.Next(&line), LineReader::Result::kLine);
  EXPECT_EQ(line, "hello 1");
  EXPECT_EQ(reader.Next(&line), LineReader::Result::kNone);
  reader.Append("32 0 0\n", 7);
  EXPECT_EQ(reader.Next(&line), LineReader::Result::kLine);
  EXPECT_EQ(line, "msg 2532 0 0");

  // Arrives in pieces larger than the limit: reported once, and its tail is not a line.
  const std::string chunk(kMaxLineBytes, 'x');
  reader.Append(chunk.data(), chunk.size());
  // Reported as soon as kMaxLineBytes characters are in without a newline; waiting for the end
  // would let an endless line grow the buffer.
  EXPECT_EQ(reader.Next(&line), LineReader::Result::kOverlong);
  reader.Append(chunk.data(), chunk.size());
  EXPECT_EQ(reader.Next(&line), LineReader::Result::kNone);
  // The first newline only ends the line being dropped, so "tail" vanishes and reading resumes
  // right after it.
  reader.Append("tail\nmsg 2532 0 0\n", 18);
  EXPECT_EQ(reader.Next(&line), LineReader::Result::kLine);
  EXPECT_EQ(line, "msg 2532 0 0");

  // Arrives whole with its '\n' in one piece.
  const std::string whole = std::string(kMaxLineBytes, 'y') + "\nhello 1\n";
  // Here the newline is already in the buffer, but a line of exactly kMaxLineBytes characters is
  // still too long. It must be dropped through its own newline and no further, or "hello 1" would
  // be lost with it.
  reader.Append(whole.data(), whole.size());
  EXPECT_EQ(reader.Next(&line), LineReader::Result::kOverlong);
  EXPECT_EQ(reader.Next(&line), LineReader::Result::kLine);
  EXPECT_EQ(line, "hello 1");
}

}  // namespace
}  // namespace platform::wine_bridge
