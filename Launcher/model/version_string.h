#pragma once

#include <string>

// Game version strings: three decimal fields joined by '_' (10077_3_5), ordered by the first
// field, then the third, then the second.

// 0 candidate empty; -1 installed empty; -2 candidate malformed; -3 installed malformed;
// -4 pending given but malformed; when a pending version differs from the installed one, the
// candidate against it: -7 older, -5 newer; then the candidate against the installed version:
// 1 newer, -6 equal or older.
int CompareVersions(const std::string& candidate, const std::string& installed,
                    const std::string& pending);

// The display form: the first field as dotted groups (10077 -> 1.0.77), then the third and the
// second field as written: 10077_5_3 -> 1.0.77.3.5. A text that is not three fields stays as is.
std::string FormatDisplayVersion(const std::string& version);

// -1, 0 or 1 as a is older than, equal to or newer than b; both must parse.
int CompareVersionFields(int aFirst, int aThird, int aSecond, int bFirst, int bThird, int bSecond);
