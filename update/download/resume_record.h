#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One outstanding byte range of a file being downloaded; complete when begin > end.
struct PartRange {
  int index = 0;      // the part's number within its file
  int64_t begin = 0;  // next byte still to fetch
  int64_t end = 0;    // last byte of the part (inclusive)
};

// The outstanding ranges of one local file, in registration order.
using PartList = std::vector<PartRange>;

// Bytes [index * partSize, min(size, (index + 1) * partSize) - 1] form part `index` of a file.
int PartCount(int64_t fileSize, int64_t partSize);
int64_t PartBegin(int index, int64_t partSize);
int64_t PartEnd(int index, int64_t fileSize, int64_t partSize);

// The resume record of a local file,
// {"infoList":[{"begin":B,"end":E,"index":I},...],"md5":"<md5>"}, is "<localFile>.cfg" beside it
// unless its caller names another place: a file whose name the caller does not choose (a game's)
// keeps its record in a tree of its own, where no name it may have meets another file's, and no
// suffix makes it longer than the file system allows.
std::string ResumeRecordPath(const std::string& localFile);
// `record` when it is named, else the one beside the file.
std::string ResumeRecordPath(const std::string& localFile, const std::string& record);

// Replaces the record with the list (atomically: a crash leaves the old or the new record). False
// when it could not be written; the download goes on without it.
bool SaveResumeRecord(const std::string& localFile, const std::string& md5, const PartList& parts);
bool SaveResumeRecordAt(const std::string& record, const std::string& md5, const PartList& parts);

// Reads the record of a local file expected to have `md5` and `fileSize`. True with the ranges
// still to fetch. False when there is nothing to resume:
//  - the record is missing, unreadable or not JSON: nothing is deleted;
//  - it belongs to another MD5, or its ranges do not fit the file (every range must lie in its own
//    part, end at that part's end, with an index used once), or no range is left: the record is
//    deleted, and the local file too unless it already has the expected MD5 (a finished file
//    whose record outlived it is kept).
// `present` (when given) is false only when no record exists: there is none to delete then.
bool LoadResumeRecord(const std::string& localFile, const std::string& md5, int64_t fileSize,
                      int64_t partSize, PartList& ranges, bool* present = nullptr);
// The same with the record at `record` (ResumeRecordPath's two-argument form).
bool LoadResumeRecordAt(const std::string& localFile, const std::string& record,
                        const std::string& md5, int64_t fileSize, int64_t partSize,
                        PartList& ranges, bool* present = nullptr);

// True when the record exists, parses and names this MD5. Never deletes anything.
bool ResumeFileMatches(const std::string& localFile, const std::string& md5);
bool ResumeRecordMatches(const std::string& record, const std::string& md5);
