#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>

#include "browser/runtime/cef_browser.h"
#include "browser/runtime/cef_handlers.h"
#include "browser/runtime/input_mapping.h"
#include "browser/runtime/paint_frame.h"
#include "browser/runtime/protocol_client.h"

namespace cef_runtime {

class RuntimeContext;
class FrameImpl;

// One page target and its DevTools session, seen by the code above as a browser and its host.
// Public runtime calls may come from any thread and hop to the runtime thread; everything named
// On*/Handle* below runs on the runtime thread only.
class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  BrowserImpl(RuntimeContext* runtime, std::weak_ptr<RuntimeContext> weak_runtime, int id,
              CefRefPtr<CefClient> client, const CefWindowInfo& window_info);

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override;
  void Reload() override;
  bool IsLoading() override { return loading_.load(); }
  bool SendProcessMessage(cef_process_id_t target, CefRefPtr<CefProcessMessage> message) override;
  CefString GetCallOrigin(int call_id) override;

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override;
  void* GetWindowHandle() override { return nullptr; }
  void WasResized() override;
  void WasHidden(bool hidden) override;
  void Invalidate(cef_paint_element_type_t type) override;
  void SendKeyEvent(const CefKeyEvent& event) override;
  void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type, bool mouse_up,
                           int click_count) override;
  void SendMouseMoveEvent(const CefMouseEvent& event, bool mouse_leave) override;
  void SendMouseWheelEvent(const CefMouseEvent& event, int delta_x, int delta_y) override;
  void SendFocusEvent(bool set_focus) override;
  void SendCaptureLostEvent() override;

  // Runtime thread.
  // Creates the target, attaches and sets the page up; OnAfterCreated when done, and then the
  // first address is loaded.
  void Create(const std::string& url);
  void HandleEvent(const std::string& method, const Json::Value& params);
  // Events of the page's second session, whose screencast only tells that the page drew.
  void HandleSignalEvent(const std::string& method, const Json::Value& params);
  // That session has gone while the page stays: its frames screencast then runs for good.
  void HandleSignalLost();
  void HandleTargetDestroyed();
  void HandleTargetCrashed(const std::string& status);
  void HandleTitle(const std::string& title);
  // Called when a pop-up this page opened has been caught (its target is closed by the caller).
  void FinishClose();
  void LoadUrlInFrame(const std::string& frame_id, const std::string& url);
  const std::string& target_id() const { return target_id_; }
  const std::string& session_id() const { return session_id_; }
  const std::string& signal_session_id() const { return signal_session_id_; }
  bool closing() const { return closing_; }
  bool closed() const { return closed_; }
  // What a page lost with its browser process needs to be made again in the next one: its client
  // (null once closed), how it was made, the address it showed or was last asked to load, and
  // whether its view was hidden.
  CefRefPtr<CefClient> client() const { return client_; }
  const CefWindowInfo& window_info() const { return window_info_; }
  const std::string& address() const { return address_; }
  bool hidden() const { return hidden_; }
  // Before Create: the page starts hidden (no frames until shown).
  void StartHidden(bool hidden) { hidden_ = hidden; }
  void EvaluateInPage(const std::string& expression);
  // Any thread: runs the task on the runtime thread unless the browser has closed by then.
  bool PostToRuntime(std::function<void()> task);

 private:
  struct PendingCall {
    int context_id;
    int page_id;
  };
  struct ContextInfo {
    std::string origin;
    std::string frame_id;
    bool is_default = false;
  };

  void Send(const std::string& method, Json::Value params,
            std::function<void(const CommandResult&)> done = nullptr);
  void DispatchMouse(const char* type, int x, int y, uint32_t flags, const char* button,
                     int click_count, double delta_x = 0, double delta_y = 0);
  void StartScreencast();
  void StopScreencast();
  // The drawing signal: a second session on the page, with a screencast of thumbnails.
  void AttachSignal();
  void StartSignal();
  void StopSignal();
  // Once the page's frames have stopped for a while, their screencast stops too.
  void ScheduleScreencastRest();
  // The view's size as the control reports it, clamped to a frame's limits; 0 x 0 without one.
  CefRect ViewSize();
  void ApplyViewSize(bool restart_screencast);
  void ResizeWindow(int width, int height);
  void ReportLoadingState(bool loading);
  // Load reports keep the order of their events, also when one waits for a reply first.
  void QueueReport(std::function<void(std::function<void()> done)> job);
  void RunReports();
  void Report(std::function<void()> report);
  void OnScreencastFrame(const Json::Value& params);
  // Hands a page frame to the decoder; the view is painted with it if it has the expected size.
  void SubmitFrame(std::string base64_png, bool premultiplied, int width, int height,
                   std::function<void()> ack);
  // A frame of another size than the view's: the view is owed one of its size.
  void OnMisfitFrame();
  // After |load| ended: a frame asked for once the drawing signal has been quiet for a while, or
  // after the longest wait for a page that goes on drawing; none once a newer load has ended.
  void ScheduleFrameAfterLoad(uint64_t load, int waits);
  // Asks the shell for the page as it is now (a screenshot), for the view.
  void CaptureFrame();
  void OnBindingCalled(const Json::Value& params);
  void OnDialog(const Json::Value& params);
  void OnWindowOpen(const Json::Value& params);
  void CallPage(int context_id, const char* kind, int id, Json::Value a, Json::Value b,
                std::function<void()> done = nullptr);
  // Input commands keep their order, also while a capture-lost release waits for the page.
  void SendInput(const char* method, Json::Value params);
  void DeliverMessage(CefRefPtr<CefProcessMessage> message);
  CefRefPtr<FrameImpl> FrameFor(const std::string& devtools_frame_id);
  int DefaultContextOf(const std::string& frame_id) const;

  // Used on the runtime thread, which the runtime outlives.
  RuntimeContext* const runtime_;
  // Used from other threads: a browser may be held after the runtime has ended.
  const std::weak_ptr<RuntimeContext> weak_runtime_;
  const int id_;
  // Runtime thread only. Let go once the browser has closed: a client keeps its browser until it
  // hears of the close, and at exit nobody may be left on its side to hear it.
  CefRefPtr<CefClient> client_;
  const CefWindowInfo window_info_;

  std::atomic<bool> loading_{false};

  // Frames: read from any thread, written on the runtime thread.
  mutable std::mutex frames_mutex_;
  std::map<std::string, CefRefPtr<FrameImpl>> frames_;  // by DevTools frame id
  CefRefPtr<FrameImpl> main_frame_;

  // Page calls waiting for a native answer: read by GetCallOrigin from the bridge's thread.
  mutable std::mutex calls_mutex_;
  std::map<int, PendingCall> pending_calls_;
  std::map<int, ContextInfo> contexts_;
  int next_call_id_ = 0;

  // Runtime thread only.
  std::string target_id_;
  std::string session_id_;
  std::string main_frame_id_;
  bool created_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool hidden_ = false;
  bool screencasting_ = false;
  // The page's frames come from a screencast at the view's size, which costs the shell a pool of
  // view-sized frames in its GPU and browser processes for as long as it runs. It runs only while
  // the page draws: a second session's screencast of thumbnails tells when it does (empty
  // without one; the frames screencast then runs for good).
  std::string signal_session_id_;
  bool signalling_ = false;
  // The page drew since the frames screencast last started (whose first frame shows the page as
  // it then was): at rest it is started once more, so the last drawing is surely in a frame.
  bool drawn_since_start_ = false;
  uint64_t screencast_frames_ = 0;  // frames screencast frames seen, for telling it rests
  uint64_t signal_frames_ = 0;      // drawing signals seen, for telling the page rests
  // The page's last decoded frame, which the next one is compared with (decoder thread only).
  const std::shared_ptr<PaintFramePtr> decoded_frames_ = std::make_shared<PaintFramePtr>();
  int view_width_ = 0;
  int view_height_ = 0;
  // Frames of the view's size are owed since a frame of another size was dropped; asked for again
  // a bounded number of times, with a pending request at most.
  bool frame_owed_ = false;
  bool frame_retry_pending_ = false;
  int frame_retries_ = 0;
  uint64_t loads_ended_ = 0;  // the newest load's frame is the one asked for
  // The shell's window for the page, sized to the view (its default size until then).
  int window_width_ = 0;
  int window_height_ = 0;
  Json::Value window_id_;                                 // null until asked for
  std::map<std::string, std::string> document_requests_;  // request id -> address
  int last_status_ = 0;
  bool showing_error_page_ = false;
  std::string last_title_;
  int last_x_ = 0, last_y_ = 0;
  uint32_t held_buttons_ = 0;
  // The click count of each held button's press, by cef_mouse_button_type_t.
  int press_click_counts_[3] = {0, 0, 0};
  KeyEventJoiner key_joiner_;
  bool input_held_ = false;
  std::deque<std::pair<const char*, Json::Value>> held_input_;
  // Input commands sent and not yet answered, and what waits until none is: the page is told of
  // a lost capture only once the press it concerns has reached it (runtime thread).
  int input_in_flight_ = 0;
  std::vector<std::function<void()>> input_idle_waiters_;
  std::string pending_url_;
  // The main frame's address as last shown or asked for, whichever came last.
  std::string address_;
  std::deque<std::function<void(std::function<void()>)>> reports_;
  bool report_busy_ = false;

  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

class FrameImpl : public CefFrame {
 public:
  FrameImpl(CefRefPtr<BrowserImpl> browser, std::string devtools_id, int64_t identifier,
            bool is_main)
      : browser_(std::move(browser)),
        devtools_id_(std::move(devtools_id)),
        identifier_(identifier),
        is_main_(is_main) {}
  void LoadURL(const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                         int start_line) override;
  bool IsMain() override { return is_main_; }
  int64_t GetIdentifier() override { return identifier_; }
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  void SetUrl(const std::string& url);
  void SetDevToolsId(const std::string& id);
  std::string devtools_id() const;
  // Breaks the frame -> browser reference when the browser goes away.
  void Detach();

 private:
  mutable std::mutex mutex_;
  CefRefPtr<BrowserImpl> browser_;
  std::string devtools_id_;
  std::string url_;
  const int64_t identifier_;
  const bool is_main_;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

}  // namespace cef_runtime
