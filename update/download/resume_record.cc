#include "update/download/resume_record.h"

#include <json/value.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "Launcher/util/exit_requested_flag.h"
#include "Launcher/util/file_util.h"
#include "Launcher/util/json_util.h"
#include "Launcher/util/md5.h"
#include "base/logging.h"

int PartCount(int64_t fileSize, int64_t partSize) {
  if (fileSize <= 0) return 0;
  return static_cast<int>((fileSize + partSize - 1) / partSize);
}

int64_t PartBegin(int index, int64_t partSize) { return static_cast<int64_t>(index) * partSize; }

int64_t PartEnd(int index, int64_t fileSize, int64_t partSize) {
  int64_t end = PartBegin(index + 1, partSize) - 1;
  return end < fileSize - 1 ? end : fileSize - 1;
}

std::string ResumeRecordPath(const std::string& localFile) { return localFile + ".cfg"; }

std::string ResumeRecordPath(const std::string& localFile, const std::string& record) {
  return record.empty() ? ResumeRecordPath(localFile) : record;
}

bool SaveResumeRecord(const std::string& localFile, const std::string& md5, const PartList& parts) {
  return SaveResumeRecordAt(ResumeRecordPath(localFile), md5, parts);
}

bool SaveResumeRecordAt(const std::string& record, const std::string& md5, const PartList& parts) {
  std::string folder, name;
  if (SplitPath(record, folder, name) && !IsDirectory(folder)) MakeDirs(folder);
  Json::Value root(Json::objectValue);
  root["md5"] = md5;
  Json::Value& list = root["infoList"] = Json::Value(Json::arrayValue);
  for (const PartRange& r : parts) {
    Json::Value item(Json::objectValue);
    item["index"] = r.index;
    item["begin"] = static_cast<Json::Int64>(r.begin);
    item["end"] = static_cast<Json::Int64>(r.end);
    list.append(item);
  }
  return WriteJsonFile(record, root);
}

namespace {

// A member that must be a whole number; anything else makes the record invalid.
bool ReadInt64(const Json::Value& item, const char* key, int64_t& out) {
  const Json::Value& v = item[key];
  if (!v.isInt64()) return false;
  out = v.asInt64();
  return true;
}

// Reads and checks the ranges; false when any of them cannot be trusted.
bool ReadRanges(const Json::Value& list, int64_t fileSize, int64_t partSize, PartList& out) {
  int parts = PartCount(fileSize, partSize);
  if (static_cast<int64_t>(list.size()) > parts) return false;
  std::set<int> seen;
  for (const Json::Value& item : list) {
    if (!item.isObject()) return false;
    int64_t index, begin, end;
    if (!ReadInt64(item, "index", index) || !ReadInt64(item, "begin", begin) ||
        !ReadInt64(item, "end", end))
      return false;
    if (index < 0 || index >= parts || !seen.insert(static_cast<int>(index)).second) return false;
    int i = static_cast<int>(index);
    if (end != PartEnd(i, fileSize, partSize)) return false;
    if (begin < PartBegin(i, partSize) || begin > end + 1) return false;
    if (begin <= end) out.push_back(PartRange{i, begin, end});
  }
  return true;
}

// Drops a record that cannot be used. The local file goes with it unless it is already the file
// we want: a crash between the last write and the record's deletion must not cost a download.
void DiscardRecord(const std::string& localFile, const std::string& record, const std::string& md5,
                   int64_t fileSize) {
  DeleteFileIfExists(record);
  std::string actual;
  int64_t size = -1;
  switch (CheckFileMd5UnlessStopped(localFile, md5, ExitRequestedFlag, actual, size)) {
    case FileCheck::kMatches:
      if (size == fileSize) return;
      break;
    case FileCheck::kDiffers:
      break;
    case FileCheck::kStopped:
      // Not known to be wrong: kept for the next start, which finds no record and looks again.
      return;
  }
  DeleteFileIfExists(localFile);
}

}  // namespace

bool LoadResumeRecord(const std::string& localFile, const std::string& md5, int64_t fileSize,
                      int64_t partSize, PartList& ranges, bool* present) {
  return LoadResumeRecordAt(localFile, ResumeRecordPath(localFile), md5, fileSize, partSize, ranges,
                            present);
}

bool LoadResumeRecordAt(const std::string& localFile, const std::string& record,
                        const std::string& md5, int64_t fileSize, int64_t partSize,
                        PartList& ranges, bool* present) {
  ranges.clear();
  std::string text, errors;
  Json::Value root;
  if (present) *present = true;
  if (!ReadFileToString(record, text)) {
    const int error = errno;
    if (present) *present = error != ENOENT;
    if (error != ENOENT) {
      QM_LOG(kWarning, "download: resume record %s cannot be read (%s); %s starts again",
             record.c_str(), std::strerror(error), localFile.c_str());
    }
    return false;
  }
  if (!ParseJson(text, root, errors)) {
    QM_LOG(kWarning, "download: resume record %s is damaged (not JSON); %s starts again",
           record.c_str(), localFile.c_str());
    return false;
  }
  PartList kept;
  const bool named = root.isObject() && root["md5"].isString();
  const bool sameFile = named && root["md5"].asString() == md5;
  const bool rangesHold = sameFile && root["infoList"].isArray() &&
                          ReadRanges(root["infoList"], fileSize, partSize, kept);
  if (!rangesHold || kept.empty()) {
    // Another file's record is the usual case after a new version, and one with nothing left
    // outstanding a run cut off after the last byte; anything else is damage.
    if ((!named || sameFile) && !rangesHold) {
      QM_LOG(kWarning, "download: resume record %s names parts that cannot be; %s starts again",
             record.c_str(), localFile.c_str());
    }
    DiscardRecord(localFile, record, md5, fileSize);
    return false;
  }
  ranges = std::move(kept);
  return true;
}

bool ResumeFileMatches(const std::string& localFile, const std::string& md5) {
  return ResumeRecordMatches(ResumeRecordPath(localFile), md5);
}

bool ResumeRecordMatches(const std::string& record, const std::string& md5) {
  std::string text, errors;
  Json::Value root;
  if (!ReadFileToString(record, text) || !ParseJson(text, root, errors)) return false;
  return root.isObject() && root["md5"].isString() && root["md5"].asString() == md5;
}
