#pragma once

#include <curl/curl.h>

#include <string>

// libcurl's entry points as the downloader uses them, resolved from the shared library when the
// first transfer needs them rather than by the loader before main. The first frame needs no HTTP,
// and libcurl brings some thirty libraries (TLS, HTTP/2, IDN, SSH, Kerberos, LDAP...) whose
// mapping and relocation would otherwise stand between exec and the window.
//
// When the library cannot be loaded, `error` says why (it is also logged once) and every entry
// point is a stand-in that fails as libcurl does when it cannot get going: no handle, no multi
// handle, CURLE_FAILED_INIT. Callers need no checks of their own beyond the error paths they
// already have.
//
// Threads: Process() may be called from any thread; the first call loads, later ones wait for it.
// A loaded library is initialised (curl_global_init) and stays loaded for the life of the process.
struct CurlLibrary {
  // The library the launcher is built against (its ABI name, as the loader would look it up).
  static constexpr const char* kFileName = "libcurl.so.4";

  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_pause) easy_pause;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_setopt) multi_setopt;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_perform) multi_perform;
  decltype(&curl_multi_wait) multi_wait;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_cleanup) multi_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;

  bool loaded = false;
  std::string error;  // why the library is not loaded; empty when it is

  // Loads `file`, resolves every entry point and initialises the library; on any failure, the
  // stand-ins and the reason.
  static CurlLibrary Load(const char* file);
  // The process's libcurl (kFileName), loaded on the first call.
  static const CurlLibrary& Process();
};
