/*
 * Turns JSON text and files into jsoncpp values and back, with the library's exceptions caught and
 * reported as failure. The file readers share one path: the bytes are read whole, ParseJson builds
 * a separate value, DropTextsWithNul strips it, and only then is the caller's root replaced, so a
 * failure on the way leaves root as it was. ReadLocalFile sorts the ways a file can fail, and
 * ReadJsonFileChecked adds the parse result to them. The writers all go through SerializeJson and
 * WriteStringToFile.
 */
#include "Launcher/util/json_util.h"

#include <json/reader.h>
#include <json/writer.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

#include "Launcher/util/file_util.h"
#include "base/files/file_io.h"
#include "base/logging.h"
#include "base/strings/string_util.h"

namespace {

bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// A name for the log line: the NUL written out, as the file has it.
std::string Printable(const std::string& text) {
  // The log call takes C strings, so a raw NUL would cut the key short at the very place worth
  // showing.
  std::string out;
  for (char c : text) {
    if (c == '\0') {
      out += "\\u0000";
    } else {
      out += c;
    }
  }
  return out;
}

// Drops every string that holds a NUL, and every member whose name holds one, from value. The
// system reads a path or URL only up to a NUL, so such a text would name another folder or
// address than the file says: it counts as absent, and its reader's default is used.
void DropTextsWithNul(Json::Value& value, const std::string& file, const std::string& key) {
  auto refuse = [&](const std::string& where) {
    QM_LOG(kWarning, "launcher: %s: \"%s\" holds a NUL character; ignored, its default is used",
           file.c_str(), where.empty() ? "(the whole file)" : Printable(where).c_str());
  };
  if (value.isObject()) {
    // getMemberNames returns a copy of the names, so members can be removed from value while the
    // loop runs.
    for (const std::string& name : value.getMemberNames()) {
      std::string where = key;
      if (!where.empty()) where += '.';
      where += name;
      Json::Value& member = value[name];
      // A NUL in the name drops the member with everything below it, whatever its type. Strings
      // are judged here, by their parent, because only the parent can remove them.
      if (HoldsNul(name) || (member.isString() && HoldsNul(member.asString()))) {
        refuse(where);
        value.removeMember(name);
      } else {
        DropTextsWithNul(member, file, where);
      }
    }
  } else if (value.isArray()) {
    // The array is rebuilt from the elements that stay, so later ones move down and no null is
    // left in a gap. The logged index is the position in the file: if the second of three strings
    // is refused, the line says [1] and two elements remain.
    Json::Value kept(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
      const std::string where = key + "[" + std::to_string(i) + "]";
      Json::Value& element = value[i];
      if (element.isString() && HoldsNul(element.asString())) {
        refuse(where);
        continue;
      }
      DropTextsWithNul(element, file, where);
      kept.append(std::move(element));
    }
    value = std::move(kept);
  } else if (value.isString() && HoldsNul(value.asString())) {
    // Only a root that is itself a string gets here, since strings inside objects and arrays were
    // dealt with by their parent. With no parent to remove it from, it becomes null.
    refuse(key);
    value = Json::Value();
  }
}

}  // namespace

bool ParseJson(const std::string& text, Json::Value& root, std::string& errors) {
  errors.clear();
  if (text.empty()) return false;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  bool ok = false;
  try {
    ok = reader->parse(text.data(), text.data() + text.size(), &parsed, &errors);
  } catch (const std::exception& e) {
    // The reader raises instead of reporting when nesting exceeds its stack limit.
    errors = e.what();
    ok = false;
  }
  // Any text from the reader counts as failure, even if parse returned true. The swap comes after
  // this test, so root changes only on success.
  if (!ok || !errors.empty()) return false;
  root.swap(parsed);
  return true;
}

bool IsJsonText(const char* data, int length, std::string& error) {
  error.clear();
  // The sign must be tested before the cast below, which would turn a negative length into a huge
  // size.
  if (!data || length <= 0) return false;
  Json::Value root;
  return ParseJson(std::string(data, static_cast<size_t>(length)), root, error);
}

bool JsonScalarText(const Json::Value& value, std::string& text) {
  if (value.isArray() || value.isObject()) return false;
  try {
    text = value.asString();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool FindJsonKey(const Json::Value& object, const std::string& key, Json::Value& out) {
  if (!object.isObject()) return false;
  // A single depth-first pass in name order: an array held by a member that sorts before key is
  // searched before key itself is reached. Looking for "k" in {"a":[{"k":1}],"k":2} therefore
  // gives 1. A null member named key does not end the search.
  for (auto it = object.begin(); it != object.end(); ++it) {
    const Json::Value& v = *it;
    if (it.name() == key && !v.isNull()) {
      out = v;
      return true;
    }
    if (v.isArray()) {
      for (const Json::Value& element : v) {
        // An element that is not an object returns false at once, so arrays directly inside arrays
        // are not searched.
        if (FindJsonKey(element, key, out)) return true;
      }
    }
  }
  return false;
}

bool GetJsonStringList(const Json::Value& value, const std::string& key,
                       std::vector<std::string>& list) {
  list.clear();
  Json::Value found;
  if (!FindJsonKey(value, key, found)) return false;
  std::string text;
  if (found.isArray()) {
    for (const Json::Value& element : found) {
      // Nested arrays and objects are skipped, while a null element is kept as an empty string.
      if (JsonScalarText(element, text)) list.push_back(text);
    }
  } else if (JsonScalarText(found, text)) {
    list.push_back(text);
  }
  return !list.empty();
}

std::string SerializeJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "\t";
  return Json::writeString(builder, value);
}

bool ReadJsonFile(const std::string& path, Json::Value& root) {
  std::string text, errors;
  Json::Value parsed;
  if (!ReadFileToString(path, text) || !ParseJson(text, parsed, errors)) return false;
  DropTextsWithNul(parsed, path, "");
  root = std::move(parsed);
  return true;
}

bool ReadJsonFile(const std::wstring& path, Json::Value& root) {
  return ReadJsonFile(WideToUtf8(path), root);
}

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The reader's text runs over several lines and repeats itself; one log line holds its start.
std::string OneLineReason(const std::string& reason) {
  constexpr size_t kMaxReason = 120;
  std::string line;
  for (char c : reason) {
    // Line breaks and tabs count as spaces, and a space is kept only after another character, so
    // "a\n\n  b" becomes "a b".
    if (c == '\n' || c == '\t') c = ' ';
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    if (line.size() == kMaxReason) break;
    line.push_back(c);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

JsonFileResult ReadLocalFile(const std::string& path, size_t maxSize, std::string& bytes,
                             std::string* why) {
  std::string reason;
  // Zeroed so that st_mode can be tested below: a mode other than 0 means the read got as far as
  // finding out what stands at the path.
  struct stat seen {};
  JsonFileResult result = JsonFileResult::kOk;
  switch (base::ReadRegularFile(path, maxSize, bytes, &seen)) {
    case base::ReadFileResult::kOk:
      break;
    case base::ReadFileResult::kTooLarge:
      reason = std::to_string(seen.st_size) + " bytes";
      result = JsonFileResult::kTooLarge;
      break;
    case base::ReadFileResult::kCannotOpen:
      // The recorded mode is looked at before errno: if something was found there, its kind is the
      // reason, and errno is used only when no mode was filled in.
      if (seen.st_mode != 0) {
        reason = KindOf(seen.st_mode);
        result = JsonFileResult::kNotAFile;
      } else if (errno == ENOENT) {
        // No reason is set, so why comes back empty for a missing file, as it does for kOk.
        result = JsonFileResult::kMissing;
      } else {
        reason = std::strerror(errno);
        result = JsonFileResult::kUnreadable;
      }
      break;
    case base::ReadFileResult::kReadFailed:
      reason = std::strerror(errno);
      result = JsonFileResult::kUnreadable;
      break;
  }
  if (why) *why = OneLineReason(reason);
  return result;
}

JsonFileResult ReadJsonFileChecked(const std::string& path, size_t maxSize, Json::Value& root,
                                   std::string* why) {
  std::string text, reason;
  JsonFileResult result = ReadLocalFile(path, maxSize, text, &reason);
  if (result == JsonFileResult::kOk) {
    Json::Value parsed;
    // ParseJson refuses an empty text without an error message, so this case is taken first to
    // give the log a reason.
    if (text.empty()) {
      reason = "empty";
      result = JsonFileResult::kNotJson;
    } else if (!ParseJson(text, parsed, reason)) {
      result = JsonFileResult::kNotJson;
    } else {
      DropTextsWithNul(parsed, path, "");
      root = std::move(parsed);
    }
  }
  // Needed for the parser's text, which is still raw; a reason from ReadLocalFile is already in
  // this form and passes unchanged.
  if (why) *why = OneLineReason(reason);
  return result;
}

bool WriteJsonFile(const std::string& path, const Json::Value& value) {
  return WriteStringToFile(path, SerializeJson(value));
}

bool WriteJsonFile(const std::wstring& path, const Json::Value& value) {
  return WriteJsonFile(WideToUtf8(path), value);
}

bool WriteJsonStringList(const std::string& path, const std::list<std::string>& list) {
  // Typed as an array from the start, so an empty list is written as [] and not as null, which
  // ReadJsonStringList would refuse.
  Json::Value array(Json::arrayValue);
  for (const std::string& item : list) array.append(item);
  return WriteJsonFile(path, array);
}

bool ReadJsonStringList(const std::string& path, std::list<std::string>& list) {
  Json::Value root;
  if (!ReadJsonFile(path, root) || !root.isArray()) return false;
  std::string item;
  for (const Json::Value& element : root) {
    // Nested arrays and objects are passed over without failing the call, so true does not mean
    // that each element was taken.
    if (JsonScalarText(element, item)) list.push_back(item);
  }
  return true;
}
