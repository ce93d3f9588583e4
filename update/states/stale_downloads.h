#pragma once

#include "Launcher/model/version_map.h"

// Before a game update's downloads start: drops what the update folder holds for the game that
// this update will not use, so nothing the server no longer offers stays there for good.
//  - In the game's download trees (stage_files.h): a download whose path is not among |updates|
//    (a file a later version dropped, or one already applied), a patch likewise, and a record
//    whose download is gone. A download still wanted stays, whatever its bytes: its download
//    checks its record's MD5 and its own.
//  - What launchers of the older layout left in the update folder: TakeOverLegacyDownloads.
// |local| and |remote| are what DiffVersionMaps left of the installed map and the server's.
// False when the player's exit (ExitRequestedFlag) stopped it before its end: the check must not
// go on as if it had run whole; the next start's does it again. Worker thread.
bool DiscardStaleGameDownloads(const VersionMap& local, const VersionMap& remote,
                               const VersionMap& updates);
