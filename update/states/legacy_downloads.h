#pragma once

#include "Launcher/model/version_map.h"

// Launchers before this one kept a game download at "update/<path>", its resume record at
// "<path>.cfg" and its patch at "<path>.patch" or "<path>.vxdiff" (with a record of its own).
// What such a launcher left in the update folder is taken over or removed at a game check, so no
// disk stays lost to it after the launcher updated itself:
//  - a complete download of a file |updates| wants, of the MD5 and size it wants, moves into the
//    game's download tree; a complete patch of such a file moves into the patch tree, where its
//    download checks it before it is used;
//  - anything else of that layout goes: partial downloads (a file with its record, of whatever
//    path), downloads of files no longer wanted or not the bytes wanted, patches, orphaned
//    records, and the folders left empty.
// Never touched: the trees of this layout (stage_files.h), the pre-download folder, the files the
// launcher keeps there for itself, and the launcher's own update (every file its maps list, with
// its patch and record, waiting there for the hand-off). Nor any other file: only names of the
// older layout are looked at. |local| and |remote| are the game's maps as the check has them.
// One log line tells what was taken over and how much room was freed. The player's exit
// (ExitRequestedFlag) stops it between two files and within a file's hash, leaving that file as it
// is; false then, and the next start's check goes on with it. Worker thread.
bool TakeOverLegacyDownloads(const VersionMap& local, const VersionMap& remote,
                             const VersionMap& updates);
