#pragma once

// The release commands "make_version" and "make_dependence_version": the publisher hashes a set
// of files in the launcher folder and writes the version map the content servers will offer.
//
// Each returns 0 when the map was written, and then says on standard output which map it wrote
// and how many files it lists. A version that is not one (IsReleaseVersion), listed files that
// exist but cannot be read, names that cannot appear in a version map, and a map that cannot be
// written are reported on standard error and give 1; no map is written then, so a mistyped or
// incomplete map is never published. Fixed names that do not exist are simply left out. Symbolic
// links to files are hashed as the file they point to; links to folders are not followed.

#include <string>
#include <vector>

// Three decimal numbers, each at most 2147483647, joined by "." or by "_" (1.0.1, 10077_0_2):
// the forms the launcher compares and names its patch folders by. Nothing else, not even
// surrounding blanks or a sign: every player's launcher compares against what is written.
bool IsReleaseVersion(const std::wstring& version);

// "make_version": "launcher_version_map.txt" for the launcher executable, the game guard
// ("qm-game-guard") and the game bridge ("qm-game-bridge.exe"), resources.zip, the four fonts and
// every file below "cef". `folder` is the launcher folder ("." for the working directory).
int MakeVersionMapIn(const std::string& folder, const std::wstring& version);
// "make_dependence_version": "dependence_version_map.txt" for every file below "dependence".
int MakeDependenceVersionMapIn(const std::string& folder, const std::wstring& version);

// The commands on the working directory, as the command line runs them: start-up has made it the
// launcher's own folder by then, so they describe the folder of the executable that runs them,
// wherever they were started from.
int MakeVersionMap(const std::wstring& version);
int MakeDependenceVersionMap(const std::wstring& version);

// The command line's "make_version" or "make_dependence_version" (|command|) with the words that
// followed it: exactly one runs the command, any other count prints the usage on standard error
// and gives 2, so a forgotten version never starts the launcher's window.
int RunReleaseCommand(const std::wstring& command, const std::vector<std::wstring>& arguments);
