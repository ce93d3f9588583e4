#pragma once

#include <string>

// Makes the version map fetched into |tmpPath| the installed map at |localPath|, and removes
// |tmpPath|. A map whose bytes are those installed already is left as it is (its time too): a
// check that found nothing new changes nothing in the folder but the fetched copy's removal.
// False (|tmpPath| kept) when the map could not be put in place. Worker thread.
bool CommitVersionMap(const std::string& tmpPath, const std::string& localPath);
