#pragma once

// The line protocol between the launcher and qm-game-bridge.exe, the Win32 program that stands
// for the launcher's main window inside the game's wine prefix. Header only and standard C++
// only: the bridge (built by the MinGW-w64 cross compiler) and the launcher's platform layer
// both compile it, so there is one parser for both ends.
//
// Transport. The bridge reads commands on its standard input and writes events and replies on
// its standard output (inherited pipes cross the wine boundary as they are). Its parent, the game
// guard, owns those pipes and serves them to one launcher at a time on a Unix socket in the
// runtime folder (mode 0600, peer's user id checked), so the bridge outlives a launcher and a
// launcher started again finds it. The guard passes whole lines only.
//
// Why pipes (bench/wine_bridge/, qm_bridge_channel_bench: a 28-byte line echoed by a window thread
// under wine 8.0, five runs on a shared machine): median round trip 0.74-1.20 ms over the pipes,
// 0.57-1.51 ms over loopback TCP with a token, alike within the noise; wine 8.0 has no AF_UNIX
// sockets (connect fails with WSAEAFNOSUPPORT). No channel is faster, and the pipes expose
// nothing another local user could connect to, need no token, and their end tells the bridge to
// end.
//
// Lines. Printable ASCII words separated by one space, ended by '\n'; at most kMaxLineBytes with
// the '\n'. Numbers are decimal (an LPARAM may carry a '-'); window handles are lowercase
// hexadecimal without prefix, never 0. ID is the asker's request number, echoed in the reply.
//
// Launcher -> bridge (each answered by one reply with the same ID):
//   find-prop ID NAME        top-level windows whose property NAME holds their own handle
//                            (the bridge's own window left out)      -> windows ID [H ...]
//   find-class ID NAME       the first top-level window of class NAME -> windows ID [H]
//   is-window ID H           IsWindow                                 -> alive ID 0|1
//   post ID H MSG W L        PostMessage of a game message            -> done ID 0|1
//   front ID H               restore, raise and activate H            -> done ID 0|1 [XWINDOW]
//                            (XWINDOW: H's X window, for the launcher's own activation request)
//   flash ID H               mark H as wanting attention (FlashWindowEx) -> done ID 0|1 [XWINDOW]
//                            (XWINDOW as for front, for the launcher's own request to the
//                            window manager)
// Guard -> bridge (the guard's own liveness check; never from a launcher):
//   ping ID                                                           -> pong ID
// Bridge -> launcher:
//   hello VERSION                 once, when the bridge's window exists
//   msg MSG W L                   a game message (kFirstGameMessage..kLastGameMessage) the game
//                                 sent the bridge's window; for kRegisterMessage L is a handle
//   game-window H                 just before the msg of a kRegisterMessage (and the windows
//                                 reply of a find-prop for kGameWindowProperty) naming the game's
//                                 own window H: it carries kGameWindowProperty with its own handle
//                                 and its process runs the game's executable (the bridge's first
//                                 argument), so it is not another program's
//   gone H                        a window handed out as registered or found by kGameWindowProperty
//                                 is gone (its program ended, or it was destroyed)
//   close                         a program of the prefix asked the bridge's window to close
//                                 (WM_CLOSE): the launcher's main window closes, as on Windows;
//                                 the bridge itself stays
//   data TAG SENDER HEX           WM_COPYDATA of a balloon record, already checked
//                                 (CheckBalloonRecord), its bytes as hexadecimal
//   error ID REASON               a command refused, with the command's own ID when its verb
//                                 is a command's and its second word a number (RequestIdOf);
//                                 0 otherwise
//
// A launcher refuses (and logs) an event it does not know, so a bridge newer than the launcher
// adds events, never words to the old ones.
//
// The bridge acts only on handles it has handed out itself (in a reply or an event); anything
// else, a MSG outside the game's range, an unknown verb or a malformed or overlong line is
// refused with an error line and logged, never acted on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wine_bridge {

inline constexpr int kProtocolVersion = 3;
inline constexpr std::size_t kMaxLineBytes = 6144;  // a balloon record as hexadecimal fits
inline constexpr std::size_t kMaxNameBytes = 64;
inline constexpr std::size_t kMaxHandlesPerReply = 64;

// The messages between the game and the launcher's main window; nothing else crosses.
inline constexpr std::uint32_t kFirstGameMessage = 2525;
inline constexpr std::uint32_t kLastGameMessage = 2532;
inline constexpr std::uint32_t kRegisterMessage = 2525;  // lParam: the game's window
// What the game's own windows carry, their own handle as its value.
inline constexpr char kGameWindowProperty[] = "_QLM_GAME_JAPAN";

// The balloon record the game sends with WM_COPYDATA (tag 0): three UTF-16 fields, each ended
// by a NUL inside it, and the window to flash (little-endian, 8 bytes).
inline constexpr std::uint64_t kBalloonTag = 0;
inline constexpr std::size_t kBalloonRecordBytes = 2696;
inline constexpr std::size_t kBalloonWindowOffset = 2688;
struct BalloonField {
  std::size_t offset;
  std::size_t units;
};
inline constexpr BalloonField kBalloonFields[] = {{0, 64}, {128, 256}, {640, 1024}};

enum class Verb {
  kFindProp,
  kFindClass,
  kIsWindow,
  kPost,
  kFront,
  kFlash,
  kPing,
  kPong,
  kWindows,
  kAliveReply,
  kDone,
  kHello,
  kMsg,
  kGameWindow,
  kGone,
  kClose,
  kData,
  kError,
};

// One parsed line. Only the fields of its verb are set.
struct Line {
  Verb verb = Verb::kError;
  std::uint64_t id = 0;
  std::string name;                    // find-prop, find-class; the reason of an error
  std::vector<std::uint64_t> handles;  // is-window/post/front/flash/game-window/gone: one;
                                       // windows: all
  std::uint32_t message = 0;           // post, msg
  std::uint64_t wparam = 0;            // post, msg
  std::int64_t lparam = 0;             // post, msg
  std::uint64_t value = 0;             // alive/done: 0 or 1; hello: the version; data: the tag
  std::uint64_t extra = 0;             // done: the X window, 0 when none; data: the sender
  std::vector<std::uint8_t> bytes;     // data
};

// Why CheckBalloonRecord refused a record; nullptr when it is sound.
inline const char* CheckBalloonRecord(const std::uint8_t* data, std::size_t size) {
  if (!data || size != kBalloonRecordBytes) return "balloon record of the wrong size";
  for (const BalloonField& field : kBalloonFields) {
    bool ended = false;
    for (std::size_t i = 0; i < field.units && !ended; ++i) {
      const std::uint8_t* unit = data + field.offset + 2 * i;
      ended = unit[0] == 0 && unit[1] == 0;
    }
    if (!ended) return "balloon record field without its NUL";
  }
  return nullptr;
}

namespace detail {

inline bool SplitWords(std::string_view text, std::vector<std::string_view>* words) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t space = text.find(' ', start);
    const std::size_t end = space == std::string_view::npos ? text.size() : space;
    if (end == start) return false;  // empty word: doubled, leading or trailing space
    words->push_back(text.substr(start, end - start));
    if (space == std::string_view::npos) return true;
    start = space + 1;
  }
  return false;
}

inline bool ParseDecimal(std::string_view word, std::uint64_t* value) {
  if (word.empty() || word.size() > 20) return false;
  std::uint64_t result = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

inline bool ParseSigned(std::string_view word, std::int64_t* value) {
  const bool negative = !word.empty() && word[0] == '-';
  std::uint64_t magnitude = 0;
  if (!ParseDecimal(negative ? word.substr(1) : word, &magnitude)) return false;
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(INT64_MAX) + 1 : INT64_MAX;
  if (magnitude > limit) return false;
  *value =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline bool ParseHandle(std::string_view word, std::uint64_t* value) {
  if (word.empty() || word.size() > 16) return false;
  std::uint64_t result = 0;
  for (char c : word) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    result = (result << 4) | static_cast<std::uint64_t>(digit);
  }
  if (result == 0) return false;
  *value = result;
  return true;
}

inline bool ParseName(std::string_view word, std::string* name) {
  if (word.empty() || word.size() > kMaxNameBytes) return false;
  for (char c : word) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  name->assign(word);
  return true;
}

inline bool ParseBytes(std::string_view word, std::vector<std::uint8_t>* bytes) {
  if (word.size() % 2 != 0) return false;
  bytes->reserve(word.size() / 2);
  for (std::size_t i = 0; i < word.size(); i += 2) {
    const int high = HexDigit(word[i]);
    const int low = HexDigit(word[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<std::uint8_t>((high << 4) | low));
  }
  return true;
}

inline bool IsGameMessage(std::uint64_t message) {
  return message >= kFirstGameMessage && message <= kLastGameMessage;
}

inline bool ParseFlag(std::string_view word, std::uint64_t* value) {
  return ParseDecimal(word, value) && *value <= 1;
}

}  // namespace detail

// Parses one line without its '\n'. nullopt, with |why| set when given, for anything that is not
// exactly one of the lines above.
inline std::optional<Line> ParseLine(std::string_view text, std::string* why = nullptr) {
  using namespace detail;
  auto refuse = [why](const char* reason) -> std::optional<Line> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (text.size() + 1 > kMaxLineBytes) return refuse("line too long");
  for (char c : text) {
    if (c < 0x20 || c > 0x7e) return refuse("line with a byte outside printable ASCII");
  }
  std::vector<std::string_view> w;
  if (!SplitWords(text, &w)) return refuse("malformed line");
  Line line;
  const std::string_view verb = w[0];
  const std::size_t n = w.size();
  if (verb == "find-prop" || verb == "find-class") {
    line.verb = verb == "find-prop" ? Verb::kFindProp : Verb::kFindClass;
    if (n != 3 || !ParseDecimal(w[1], &line.id) || !ParseName(w[2], &line.name)) {
      return refuse("malformed find");
    }
  } else if (verb == "is-window") {
    line.verb = Verb::kIsWindow;
    line.handles.resize(1);
    if (n != 3 || !ParseDecimal(w[1], &line.id) || !ParseHandle(w[2], &line.handles[0])) {
      return refuse("malformed is-window");
    }
  } else if (verb == "post") {
    line.verb = Verb::kPost;
    line.handles.resize(1);
    std::uint64_t message = 0;
    if (n != 6 || !ParseDecimal(w[1], &line.id) || !ParseHandle(w[2], &line.handles[0]) ||
        !ParseDecimal(w[3], &message) || !ParseDecimal(w[4], &line.wparam) ||
        !ParseSigned(w[5], &line.lparam)) {
      return refuse("malformed post");
    }
    if (!IsGameMessage(message)) return refuse("message outside the game's range");
    line.message = static_cast<std::uint32_t>(message);
  } else if (verb == "front" || verb == "flash") {
    line.verb = verb == "front" ? Verb::kFront : Verb::kFlash;
    line.handles.resize(1);
    if (n != 3 || !ParseDecimal(w[1], &line.id) || !ParseHandle(w[2], &line.handles[0])) {
      return refuse(verb == "front" ? "malformed front" : "malformed flash");
    }
  } else if (verb == "ping" || verb == "pong") {
    line.verb = verb == "ping" ? Verb::kPing : Verb::kPong;
    if (n != 2 || !ParseDecimal(w[1], &line.id)) {
      return refuse(verb == "ping" ? "malformed ping" : "malformed pong");
    }
  } else if (verb == "windows") {
    line.verb = Verb::kWindows;
    if (n < 2 || n - 2 > kMaxHandlesPerReply || !ParseDecimal(w[1], &line.id)) {
      return refuse("malformed windows");
    }
    line.handles.resize(n - 2);
    for (std::size_t i = 2; i < n; ++i) {
      if (!ParseHandle(w[i], &line.handles[i - 2])) return refuse("malformed windows");
    }
  } else if (verb == "alive") {
    line.verb = Verb::kAliveReply;
    if (n != 3 || !ParseDecimal(w[1], &line.id) || !ParseFlag(w[2], &line.value)) {
      return refuse("malformed alive");
    }
  } else if (verb == "done") {
    line.verb = Verb::kDone;
    if ((n != 3 && n != 4) || !ParseDecimal(w[1], &line.id) || !ParseFlag(w[2], &line.value) ||
        (n == 4 && !ParseHandle(w[3], &line.extra))) {
      return refuse("malformed done");
    }
  } else if (verb == "hello") {
    line.verb = Verb::kHello;
    if (n != 2 || !ParseDecimal(w[1], &line.value)) return refuse("malformed hello");
  } else if (verb == "msg") {
    line.verb = Verb::kMsg;
    std::uint64_t message = 0;
    if (n != 4 || !ParseDecimal(w[1], &message) || !ParseDecimal(w[2], &line.wparam) ||
        !ParseSigned(w[3], &line.lparam)) {
      return refuse("malformed msg");
    }
    if (!IsGameMessage(message)) return refuse("message outside the game's range");
    line.message = static_cast<std::uint32_t>(message);
  } else if (verb == "game-window") {
    line.verb = Verb::kGameWindow;
    line.handles.resize(1);
    if (n != 2 || !ParseHandle(w[1], &line.handles[0])) return refuse("malformed game-window");
  } else if (verb == "gone") {
    line.verb = Verb::kGone;
    line.handles.resize(1);
    if (n != 2 || !ParseHandle(w[1], &line.handles[0])) return refuse("malformed gone");
  } else if (verb == "close") {
    line.verb = Verb::kClose;
    if (n != 1) return refuse("malformed close");
  } else if (verb == "data") {
    line.verb = Verb::kData;
    if (n != 4 || !ParseDecimal(w[1], &line.value) || !ParseHandle(w[2], &line.extra) ||
        !ParseBytes(w[3], &line.bytes)) {
      return refuse("malformed data");
    }
    if (line.value != kBalloonTag) return refuse("data of an unknown tag");
    if (const char* fault = CheckBalloonRecord(line.bytes.data(), line.bytes.size())) {
      return refuse(fault);
    }
  } else if (verb == "error") {
    line.verb = Verb::kError;
    if (n < 3 || !ParseDecimal(w[1], &line.id)) return refuse("malformed error");
    line.name.assign(text.substr(w[2].data() - text.data()));
  } else {
    return refuse("unknown verb");
  }
  return line;
}

// Whether |verb| asks something of the bridge (and so carries an ID the asker waits on).
inline bool IsCommandVerb(std::string_view verb) {
  return verb == "find-prop" || verb == "find-class" || verb == "is-window" || verb == "post" ||
         verb == "front" || verb == "flash" || verb == "ping";
}

inline bool IsCommand(Verb verb) {
  return verb == Verb::kFindProp || verb == Verb::kFindClass || verb == Verb::kIsWindow ||
         verb == Verb::kPost || verb == Verb::kFront || verb == Verb::kFlash || verb == Verb::kPing;
}

// The ID a refusal of |text| answers: the line's own when its verb is a command's and its second
// word is a number, so that the asker stops waiting at once; 0 for anything else.
inline std::uint64_t RequestIdOf(std::string_view text) {
  const std::size_t first = text.find(' ');
  if (first == std::string_view::npos || !IsCommandVerb(text.substr(0, first))) return 0;
  const std::size_t second = text.find(' ', first + 1);
  const std::string_view word = text.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  std::uint64_t id = 0;
  return detail::ParseDecimal(word, &id) ? id : 0;
}

inline std::string FormatHandle(std::uint64_t handle) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[handle & 0xF]);
    handle >>= 4;
  } while (handle);
  return text;
}

inline std::string FormatBytes(const std::uint8_t* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0xF];
  }
  return text;
}

// Splits a byte stream into lines. A line longer than kMaxLineBytes is dropped whole (up to its
// '\n') and reported once as overlong; the lines after it are read as usual.
class LineReader {
 public:
  enum class Result { kNone, kLine, kOverlong };

  void Append(const char* data, std::size_t size) { pending_.append(data, size); }

  // The next complete line (without '\n') into |line|.
  Result Next(std::string* line) {
    for (;;) {
      const std::size_t end = pending_.find('\n', scanned_);
      if (end == std::string::npos) {
        scanned_ = pending_.size();
        if (pending_.size() >= kMaxLineBytes) {
          pending_.clear();
          scanned_ = 0;
          if (!skipping_) {
            skipping_ = true;
            return Result::kOverlong;
          }
        }
        return Result::kNone;
      }
      const bool skipped = skipping_;
      line->assign(pending_, 0, end);
      pending_.erase(0, end + 1);
      scanned_ = 0;
      skipping_ = false;
      if (skipped) continue;  // the tail of a line already reported
      if (line->size() + 1 > kMaxLineBytes) return Result::kOverlong;
      return Result::kLine;
    }
  }

 private:
  std::string pending_;
  std::size_t scanned_ = 0;
  bool skipping_ = false;
};

}  // namespace platform::wine_bridge
