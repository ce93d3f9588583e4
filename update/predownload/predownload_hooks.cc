#include "update/predownload/predownload_hooks.h"

#include "update/predownload/predownload_state.h"

State* PreDownloadEngineHooks::CreatePreDownloadState() { return new PreDownloadState(); }
