// Synchronous requests and analytics reports of the download manager.

#include <algorithm>
#include <string>

#include "Launcher/util/json_util.h"
#include "update/download/downloader.h"

namespace {

constexpr const char* kUserAgent = "libcurl-agent/1.0";
constexpr const char* kJsonContentType = "Content-Type:application/json; charset=UTF-8";

// A reply body in memory, refused past `cap` bytes.
struct ReplyBuffer {
  std::string data;
  int64_t cap = 0;
  // Null skips the shutdown check in Collect; otherwise the flag must outlive the transfer.
  const std::atomic<bool>* running = nullptr;
};

}  // namespace

struct SyncCallbacks {
  // Claims the whole block as consumed: libcurl takes any smaller count as a write error and ends
  // the transfer.
  static size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

  static size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* buffer = static_cast<ReplyBuffer*>(user);
    size_t n = size * count;
    if (!buffer || (buffer->running && !buffer->running->load())) return 0;
    // Checked before the append, so the buffer never grows past the cap. With a cap of 1048576 and
    // 1048000 bytes held, a block of 1000 is refused and the request ends with a write error; a
    // block of 576 still fits.
    if (static_cast<int64_t>(buffer->data.size() + n) > buffer->cap) return 0;
    buffer->data.append(data, n);
    return n;
  }

  // Ends a blocking request when the launcher is shutting down.
  static int KeepGoing(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* running = static_cast<const std::atomic<bool>*>(user);
    return running && !running->load() ? 1 : 0;
  }
};

// Makes a handle with the options all blocking requests share and lists it in syncHandles_. The
// caller adds its own options, performs the request and gives the handle back through
// ReleaseSyncHandle. Null when libcurl has no handle to give.
CURL* Downloader::NewSyncHandle(const std::string& url, long connectMs, long totalMs) {
  CURL* h = Curl().easy_init();
  if (!h) return nullptr;
  syncHandles_.push_back(h);
  Curl().easy_setopt(h, CURLOPT_URL, url.c_str());
  ApplySecurity(h);
  Curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  Curl().easy_setopt(h, CURLOPT_TIMEOUT_MS, totalMs);
  // libcurl leaves the progress callback uncalled by default; without this, a request that
  // receives nothing would notice a shutdown only at its timeout.
  Curl().easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  Curl().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, SyncCallbacks::KeepGoing);
  Curl().easy_setopt(h, CURLOPT_XFERINFODATA, &running_);
  return h;
}

void Downloader::ReleaseSyncHandle(CURL* handle) {
  auto it = std::find(syncHandles_.begin(), syncHandles_.end(), handle);
  // Only a listed handle is cleaned up, so a second release of the same handle does nothing
  // instead of freeing it twice.
  if (it == syncHandles_.end()) return;
  syncHandles_.erase(it);
  Curl().easy_cleanup(handle);
}

namespace {

void SetFetchOptions(const CurlLibrary& curl, CURL* h, const std::string& body) {
  curl.easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl.easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl.easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 120L);
  curl.easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 20L);
  curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Setting the post fields turns the request into a POST; with an empty body it stays a GET.
  // libcurl keeps only the pointer to the body, so the caller's string must live until the
  // transfer has ended.
  if (!body.empty()) {
    curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl.easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  }
}

// A gate query's URL: the path before its first '?' encoded, the query (encoded by its maker)
// as it is. Only the gate's requests carry one; a file's path goes to ResourceUrl whole.
std::string QueryUrl(const std::string& base, const std::string& path) {
  const size_t query = path.find('?');
  if (query == std::string::npos) return Downloader::ResourceUrl(base, path);
  // For "a/b?x=1" only "a/b" passes through ResourceUrl, and "?x=1" is appended unchanged, so an
  // already encoded query is not encoded twice.
  return Downloader::ResourceUrl(base, path.substr(0, query)) + path.substr(query);
}

}  // namespace

// Asks the active servers in turn whether a path exists and blocks until one answers or all
// attempts are used up. False means there was no server to ask, and then the callback is not
// called; true says nothing of the outcome, which only the callback carries.
bool Downloader::Probe(const std::string& path, const std::string& body, ProbeReplyCallback onReply,
                       int user) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  if (activeServers_.empty()) return false;
  std::string replyUrl = JoinUrl(path, body);
  int code = RequestResult::Failed;
  bool exists = false;
  std::string error;
  size_t server = 0;
  int attempt = 0;
  while (server < activeServers_.size() && running_) {
    std::string url = ResourceUrl(activeServers_[server], path);
    // Stands when the URL is refused: that counts as a failed attempt like any other, so the loop
    // still moves on and ends.
    CURLcode result = CURLE_UNSUPPORTED_PROTOCOL;
    long status = 0;
    if (UrlAllowed(url)) {
      if (CURL* h = NewSyncHandle(url, config_.probeConnectTimeoutMs, config_.probeTimeoutMs)) {
        SetFetchOptions(Curl(), h, body);
        Curl().easy_setopt(h, CURLOPT_RANGE, "0-0");
        // The body (a byte, or a whole file from a server that ignores Range) is not wanted.
        Curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, SyncCallbacks::Discard);
        result = Curl().easy_perform(h);
        Curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        ReleaseSyncHandle(h);
      } else {
        result = CURLE_OUT_OF_MEMORY;
      }
    }
    // A missing file is an answer, not a failure: the first server to say so settles it, and the
    // remaining ones are not asked.
    if (result == CURLE_REMOTE_FILE_NOT_FOUND || (result == CURLE_OK && status == 404)) {
      code = RequestResult::Answered;
      exists = false;
      break;
    }
    // 206 comes from a server that honours the range, 200 from one that sends the whole file.
    if (result == CURLE_OK && (status == 200 || status == 206)) {
      code = RequestResult::Answered;
      exists = true;
      break;
    }
    code = RequestResult::Failed;
    error = Curl().easy_strerror(result);
    // With 3 attempts per server, the third failure resets the count and moves to the next server.
    // Two servers at the default 60 second timeout can thus hold the worker for up to six minutes.
    if (++attempt >= config_.attemptsPerServer) {
      attempt = 0;
      ++server;
    }
  }
  if (onReply && running_) onReply(user, code, replyUrl, exists, code == 0 ? "" : error);
  return true;
}

// One attempt at a complete URL, with no server list and no retry. It returns true even when the
// request failed, so callers must go by the code given to the callback.
bool Downloader::FetchUrl(const std::string& url, const std::string& body,
                          DataReplyCallback onReply, int user) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  ReplyBuffer buffer{std::string(), config_.maxMemoryReply, &running_};
  int code = RequestResult::Failed;
  std::string error = "url not allowed";
  if (UrlAllowed(url)) {
    // What stands when no transfer handle can be made (libcurl's own words for it).
    error = Curl().easy_strerror(CURLE_FAILED_INIT);
    if (CURL* h = NewSyncHandle(url, config_.fetchConnectTimeoutMs, config_.fetchTimeoutMs)) {
      SetFetchOptions(Curl(), h, body);
      Curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, SyncCallbacks::Collect);
      Curl().easy_setopt(h, CURLOPT_WRITEDATA, &buffer);
      CURLcode result = Curl().easy_perform(h);
      long status = 0;
      Curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      ReleaseSyncHandle(h);
      if (result != CURLE_OK) {
        error = Curl().easy_strerror(result);
      } else if (status != 200) {
        // A status other than 200 is a failure whose error text is the bare number, such as "503".
        error = std::to_string(status);
      } else {
        code = RequestResult::Answered;
        error.clear();
      }
    }
  }
  if (onReply && running_) {
    // The pointer is into a local buffer and is valid only during the callback. After a failure it
    // may still hold an error page or part of a body.
    onReply(user, code, JoinUrl(url, body), buffer.data.c_str(),
            static_cast<int>(buffer.data.size()), error);
  }
  return true;
}

bool Downloader::DownloadMemory(const std::string& path, const std::string& body,
                                DataReplyCallback onReply, int user) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  std::string replyUrl = JoinUrl(path, body);
  if (activeServers_.empty()) {
    // Unlike Probe, having no servers is reported through the callback as well as by the return
    // value.
    if (onReply)
      onReply(user, RequestResult::NoServers, replyUrl, nullptr, 0, "DownloadMemory URL is empty");
    return false;
  }
  ReplyBuffer buffer{std::string(), config_.maxMemoryReply, &running_};
  int code = RequestResult::Failed;
  std::string error;
  size_t server = 0;
  int attempt = 0;
  // Cleared first, so that after a failure it does not still name the server of an earlier
  // request.
  answeredUrl_.clear();
  while (server < activeServers_.size() && running_) {
    // Collect appends, so what a broken attempt left behind would otherwise end up in front of the
    // next reply.
    buffer.data.clear();
    std::string url = QueryUrl(activeServers_[server], path);
    CURLcode result = CURLE_UNSUPPORTED_PROTOCOL;
    long status = 0;
    if (UrlAllowed(url)) {
      if (CURL* h = NewSyncHandle(url, config_.memoryConnectTimeoutMs, config_.memoryTimeoutMs)) {
        SetFetchOptions(Curl(), h, body);
        Curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, SyncCallbacks::Collect);
        Curl().easy_setopt(h, CURLOPT_WRITEDATA, &buffer);
        result = Curl().easy_perform(h);
        Curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        ReleaseSyncHandle(h);
      } else {
        result = CURLE_OUT_OF_MEMORY;
      }
    }
    if (result == CURLE_OK && status == 200) {
      code = RequestResult::Answered;
      answeredUrl_ = url;
      error.clear();
      std::string parseError;
      // A 200 whose body is not JSON still counts as answered and ends the search; only the error
      // text tells it apart, so callers need to look at both.
      if (!IsJsonText(buffer.data.data(), static_cast<int>(buffer.data.size()), parseError)) {
        error = parseError.empty() ? "not JSON" : parseError;
      }
      break;
    }
    error = result != CURLE_OK ? Curl().easy_strerror(result) : std::to_string(status);
    if (++attempt >= config_.attemptsPerServer) {
      attempt = 0;
      ++server;
    }
  }
  // The body of a failed attempt, such as the page sent with a 500, is not handed on as data.
  if (code != RequestResult::Answered) buffer.data.clear();
  if (onReply && running_) {
    onReply(user, code, replyUrl, buffer.data.c_str(), static_cast<int>(buffer.data.size()), error);
  }
  return true;
}

// Sends one report and waits for it. For the attribution address the body becomes the query of a
// GET, so "a=1" is sent as "?a=1"; other addresses get it as a JSON POST. A failure is neither
// retried nor signalled to the caller.
void Downloader::SendReportNow(const std::string& body, const std::string& url) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  bool attribution = url == config_.attributionUrl;
  std::string target = attribution ? url + "?" + body : url;
  if (!UrlAllowed(target)) return;
  CURL* h = NewSyncHandle(target, config_.reportConnectTimeoutMs, config_.reportTimeoutMs);
  if (!h) return;
  curl_slist* headers = Curl().slist_append(nullptr, kJsonContentType);
  if (attribution) {
    Curl().easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    Curl().easy_setopt(h, CURLOPT_POST, 1L);
    Curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    Curl().easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  }
  Curl().easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  Curl().easy_setopt(h, CURLOPT_HEADER, 0L);
  ReplyBuffer buffer{std::string(), config_.maxReportReply, &running_};
  Curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, SyncCallbacks::Collect);
  Curl().easy_setopt(h, CURLOPT_WRITEDATA, &buffer);
  Curl().easy_perform(h);
  // libcurl does not copy the header list, so the handle goes first and the list after it.
  ReleaseSyncHandle(h);
  Curl().slist_free_all(headers);
  // Replaces the previous reply, with an empty string if nothing arrived; the early returns above
  // leave the old one in place.
  reportResponse_ = std::move(buffer.data);
}

void Downloader::PostReport(const std::string& body, const std::string& url, bool sendNow) {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  // Sending now blocks the worker for up to the report timeout; otherwise the body waits in its
  // address's queue for SendNextQueuedReport.
  if (sendNow) return SendReportNow(body, url);
  reportQueues_[url].push_back(body);
}

// Sends at most one report per call, which bounds the wait to a single request. The search starts
// from the first queue each time, so an earlier address is emptied before a later one gets its
// turn.
void Downloader::SendNextQueuedReport() {
  QM_DCHECK_CALLED_ON_VALID_THREAD(workerThread_);
  for (auto& [url, bodies] : reportQueues_) {
    if (bodies.empty()) continue;
    std::string body = std::move(bodies.front());
    // Taken off the queue before it is sent, so a report that fails is dropped and cannot hold up
    // those behind it.
    bodies.pop_front();
    SendReportNow(body, url);
    return;
  }
}
