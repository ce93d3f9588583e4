/*
 * Implements the client and its handlers in one object that turns browser callbacks into text
 * lines, so a test can wait for or inspect what happened. Callbacks format a line and pass it to
 * Add; painted frames go into a separate slot with a counter. Lines, frames and the browser
 * reference share one mutex, and one condition variable wakes waiters for both lines and frames,
 * each of which rechecks its own condition. The getters return copies taken under the lock, so a
 * test can use them while callbacks continue.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "browser/runtime/cef_handlers.h"

namespace cef_runtime_testing {

// A client that records what the runtime tells it, one text line per event, and keeps the
// latest frame. Tests wait for lines with a generous bound (a safety net, not a timing check).
class RecordingClient : public CefClient,
                        public CefLifeSpanHandler,
                        public CefRenderHandler,
                        public CefLoadHandler,
                        public CefDisplayHandler,
                        public CefJSDialogHandler,
                        public CefRequestHandler {
 public:
  RecordingClient(int width, int height) : width_(width), height_(height) {}

  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url,
                     const CefString&, cef_window_open_disposition_t, bool, const CefPopupFeatures&,
                     CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&, bool*) override {
    Add("popup " + url.ToString());
    // In CEF, true cancels the pop-up, so only the line remains of it.
    return true;
  }
  // Stores the browser before adding the line, so a test that has seen "created" can call
  // browser() at once. The inner scope ends the lock first because Add takes the same mutex, which
  // is not recursive.
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      browser_ = browser;
    }
    Add("created");
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      browser_ = nullptr;  // the browser holds us; holding it back would keep both alive
    }
    Add("closed");
  }
  // Gives the size passed to the constructor, placed at the origin.
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    rect = CefRect(0, 0, width_, height_);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t, const std::vector<CefRect>&,
               const void*, int, int) override {}
  // Replaces the previous frame and adds no line: a test that falls behind sees only the newest
  // frame, while the counter still shows how many arrived.
  void OnPaintFrame(CefRefPtr<CefBrowser>, cef_paint_element_type_t, const std::vector<CefRect>&,
                    const cef_runtime::PaintFramePtr& frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    frame_ = frame;
    ++frames_;
    changed_.notify_all();
  }
  void OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle, cef_cursor_type_t type) override {
    Add("cursor " + std::to_string(type));
  }
  void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) override { Add("start"); }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status) override {
    Add("end " + std::to_string(status));
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t code,
                   const CefString& text, const CefString& url) override {
    Add("error " + std::to_string(code) + " " + text.ToString() + " " + url.ToString());
  }
  void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url) override {
    Add("address " + url.ToString());
  }
  bool OnJSDialog(CefRefPtr<CefBrowser>, const CefString&, cef_jsdialog_type_t,
                  const CefString& message, const CefString&, CefRefPtr<CefJSDialogCallback>,
                  bool&) override {
    Add("dialog " + message.ToString());
    // Leaves the dialog to the runtime's default handling; the callback is not used.
    return false;
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, cef_termination_status_t status) override {
    Add("terminated " + std::to_string(status));
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t,
                                CefRefPtr<CefProcessMessage> message) override {
    auto args = message->GetArgumentList();
    std::string line = "message " + message->GetName().ToString();
    for (std::size_t i = 0; i < args->GetSize(); ++i) {
      // Anything that is not a string is read as an integer. A message "ping" with arguments "a"
      // and 7 becomes "message ping a 7".
      line += args->GetType(i) == VTYPE_STRING ? " " + args->GetString(i).ToString()
                                               : " " + std::to_string(args->GetInt(i));
    }
    Add(line);
    // Runs after the line is recorded and with the mutex free, so the callback may call this
    // client's own methods without deadlock.
    if (on_message) on_message(browser, message);
    return true;
  }

  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
  }
  // Waits until a line starting with `prefix` exists at or after index `from`; returns it.
  std::string WaitFor(const std::string& prefix, std::size_t from = 0,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    changed_.wait_for(lock, limit, [&] {
      for (std::size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i].rfind(prefix, 0) == 0) {
          found = lines_[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Looks once without waiting, so it suits lines that must already be there, for example after
  // WaitFor has seen a later one.
  bool Has(const std::string& prefix, std::size_t from = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i].rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // Taken before an action and passed as `from`, it keeps an older "start" or "end" line from
  // satisfying the wait for a new one.
  std::size_t Mark() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Waits until more than `after_count` frames have arrived: given 3, it returns once the fourth
  // is in. On a timeout it returns whatever is stored, which may be an older frame or null, so
  // compare frame_count() where that matters.
  cef_runtime::PaintFramePtr WaitForFrame(int after_count = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return frames_ > after_count; });
    return frame_;
  }
  int frame_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  // Null before OnAfterCreated and again after OnBeforeClose; otherwise the returned reference
  // keeps the browser alive for the caller.
  CefRefPtr<CefBrowser> browser() {
    std::lock_guard<std::mutex> lock(mutex_);
    return browser_;
  }

  // Optional hook for messages. The mutex does not cover it, so set it before messages can arrive.
  std::function<void(CefRefPtr<CefBrowser>, CefRefPtr<CefProcessMessage>)> on_message;

 private:
  const int width_;
  const int height_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  cef_runtime::PaintFramePtr frame_;
  // Counts frames since construction and is never reset, so waits compare against an earlier
  // reading.
  int frames_ = 0;
  CefRefPtr<CefBrowser> browser_;
  IMPLEMENT_REFCOUNTING(RecordingClient);
};

}  // namespace cef_runtime_testing
