#include "update/download/curl_library.h"

#include <dlfcn.h>

#include "base/logging.h"

namespace {

// The stand-ins of a library that could not be loaded.
CURLcode NoGlobalInit(long) { return CURLE_FAILED_INIT; }
CURL* NoEasyInit() { return nullptr; }
CURLcode NoEasySetopt(CURL*, CURLoption, ...) { return CURLE_FAILED_INIT; }
CURLcode NoEasyGetinfo(CURL*, CURLINFO, ...) { return CURLE_FAILED_INIT; }
CURLcode NoEasyPerform(CURL*) { return CURLE_FAILED_INIT; }
CURLcode NoEasyPause(CURL*, int) { return CURLE_FAILED_INIT; }
void NoEasyCleanup(CURL*) {}
const char* NoEasyStrerror(CURLcode) { return "the HTTP library (libcurl) could not be loaded"; }
CURLM* NoMultiInit() { return nullptr; }
CURLMcode NoMultiSetopt(CURLM*, CURLMoption, ...) { return CURLM_BAD_HANDLE; }
CURLMcode NoMultiAddHandle(CURLM*, CURL*) { return CURLM_BAD_HANDLE; }
CURLMcode NoMultiRemoveHandle(CURLM*, CURL*) { return CURLM_BAD_HANDLE; }
CURLMcode NoMultiPerform(CURLM*, int* running) {
  // The count is cleared even on failure, so a caller looping until no transfer is running does
  // not test an unset variable.
  if (running) *running = 0;
  return CURLM_BAD_HANDLE;
}
CURLMcode NoMultiWait(CURLM*, curl_waitfd*, unsigned int, int, int* ready) {
  if (ready) *ready = 0;
  return CURLM_BAD_HANDLE;
}
CURLMsg* NoMultiInfoRead(CURLM*, int* left) {
  if (left) *left = 0;
  return nullptr;
}
// Succeeds because NoMultiInit never hands out anything to free.
CURLMcode NoMultiCleanup(CURLM*) { return CURLM_OK; }
curl_slist* NoSlistAppend(curl_slist*, const char*) { return nullptr; }
void NoSlistFreeAll(curl_slist*) {}

// The initializers are positional and must follow the field order of CurlLibrary. Swapping two
// functions of the same type, such as adding and removing a handle, would still compile.
CurlLibrary StandIns(std::string error) {
  CurlLibrary library{
      NoGlobalInit,     NoEasyInit,          NoEasySetopt,   NoEasyGetinfo, NoEasyPerform,
      NoEasyPause,      NoEasyCleanup,       NoEasyStrerror, NoMultiInit,   NoMultiSetopt,
      NoMultiAddHandle, NoMultiRemoveHandle, NoMultiPerform, NoMultiWait,   NoMultiInfoRead,
      NoMultiCleanup,   NoSlistAppend,       NoSlistFreeAll, false,         std::move(error)};
  return library;
}

// Sets `entry` to the library's `name`; false when the library lacks it.
template <typename Function>
bool Resolve(void* handle, const char* name, Function& entry) {
  void* symbol = dlsym(handle, name);
  if (!symbol) return false;
  entry = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

CurlLibrary CurlLibrary::Load(const char* file) {
  // Never closed (nor curl_global_cleanup'd): handles, callbacks and libcurl's own threads may
  // outlive any owner of ours.
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its message when read, so it is called once and kept.
    const char* reason = dlerror();
    return StandIns(std::string("cannot load ") + file + ": " +
                    (reason ? reason : "unknown error"));
  }
  CurlLibrary library = StandIns("");
  const char* missing = nullptr;
  auto resolve = [&](const char* name, auto& entry) {
    // Remembers the first missing name and skips the remaining lookups.
    if (!missing && !Resolve(handle, name, entry)) missing = name;
  };
  resolve("curl_global_init", library.global_init);
  resolve("curl_easy_init", library.easy_init);
  resolve("curl_easy_setopt", library.easy_setopt);
  resolve("curl_easy_getinfo", library.easy_getinfo);
  resolve("curl_easy_perform", library.easy_perform);
  resolve("curl_easy_pause", library.easy_pause);
  resolve("curl_easy_cleanup", library.easy_cleanup);
  resolve("curl_easy_strerror", library.easy_strerror);
  resolve("curl_multi_init", library.multi_init);
  resolve("curl_multi_setopt", library.multi_setopt);
  resolve("curl_multi_add_handle", library.multi_add_handle);
  resolve("curl_multi_remove_handle", library.multi_remove_handle);
  resolve("curl_multi_perform", library.multi_perform);
  resolve("curl_multi_wait", library.multi_wait);
  resolve("curl_multi_info_read", library.multi_info_read);
  resolve("curl_multi_cleanup", library.multi_cleanup);
  resolve("curl_slist_append", library.slist_append);
  resolve("curl_slist_free_all", library.slist_free_all);
  if (missing) return StandIns(std::string(file) + " has no " + missing);
  // Must run before any other use of libcurl; `loaded` is set only after it succeeds. On failure
  // the message still comes from the real easy_strerror.
  const CURLcode init = library.global_init(CURL_GLOBAL_ALL);
  if (init != CURLE_OK) {
    return StandIns(std::string(file) + " cannot start: " + library.easy_strerror(init));
  }
  library.loaded = true;
  return library;
}

const CurlLibrary& CurlLibrary::Process() {
  // A function-local static is initialized once, and threads arriving meanwhile wait for it. A
  // failed load is kept as well: it is logged once and not retried until the process restarts.
  static const CurlLibrary library = [] {
    CurlLibrary loaded = Load(kFileName);
    if (!loaded.loaded) {
      QM_LOG(kError, "downloader: %s; nothing can be downloaded", loaded.error.c_str());
    }
    return loaded;
  }();
  return library;
}
