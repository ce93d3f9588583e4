/*
 * Sends a subclass's request to the content servers, lets the subclass judge the reply, and leaves
 * the move to the next state to a later tick.
 */
#include "update/states/fetch_state.h"

#include "base/thread_checker.h"
#include "base/thread_ids.h"
#include "update/download/downloader.h"
#include "update/states/state_routing.h"

void FetchState::Fetch(const std::string& path) {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  result = kStatePending;
  Downloader& downloader = Downloader::Instance();
  downloader.UseResourceServers();
  downloader.DownloadMemory(path, "", RouteDataReceived, RequestUser(*this));
}

void FetchState::OnDataReceived(int code, const std::string& url, const char* data, int size,
                                const std::string& error) {
  const std::string body = data && size > 0 ? std::string(data, static_cast<size_t>(size)) : "";
  // Only the outcome is stored here; Update calls MoveOn, outside the reply callback.
  result = TakeReply(code, url, body, error) ? kStateSucceeded : kStateFailed;
}

void FetchState::Update() {
  QM_DCHECK_ON_THREAD(kMiscThreadId);
  if (result == kStatePending) return;
  MoveOn();
}
