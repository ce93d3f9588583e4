/*
 * Gives tests a real thread behind kMainThreadId and turns browser callbacks into text that can be
 * compared line by line. A test starts the thread, hands it closures through RunOn and blocks for
 * each result, so work meant for that thread runs there while assertions stay on the test's own
 * thread. The delegate formats callbacks into a log owned by the caller, and script calls are
 * logged and then passed on to its bridge. Callbacks that neither log nor forward have empty
 * bodies or return a fixed answer.
 */
#pragma once

// Test support for the browser component: thread 0 as a registered framework thread, a delegate
// that records what reaches the browser control, and the runtime over a scripted DevTools peer.

#include <future>
#include <memory>
#include <string>

#include "base/framework_thread.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "browser/browser_handler.h"
#include "browser/js_bridge.h"
#include "browser/runtime/tests/line_log.h"

namespace browser_testing {

class UiThread : public base::FrameworkThread {
 public:
  UiThread() : FrameworkThread("ui") {}
  // Stops here rather than leaving it to the base class: once this destructor has finished, a
  // virtual call no longer reaches the Cleanup override below. A test may already have called Stop
  // itself, so this can be the second call.
  ~UiThread() override { Stop(); }

  // Runs fn on thread 0 and blocks until it is done, so fn may capture the caller's locals by
  // reference. An fn returning bool makes a packaged_task<bool()> and a future<bool>; an exception
  // thrown in fn is rethrown to the caller by get(). Don't call it from thread 0 itself: the wait
  // would hold up the very thread that has to run the task.
  template <typename F>
  auto RunOn(F fn) -> decltype(fn()) {
    // A packaged_task is move-only; sharing it through a pointer keeps the posted lambda copyable.
    auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::move(fn));
    auto result = task->get_future();
    base::ThreadRegistry::PostTask(kMainThreadId, [task] { (*task)(); });
    return result.get();
  }

 protected:
  // Registration applies to the calling thread, so it has to happen here, on the new thread. RunOn
  // finds its target by this id.
  void Init() override { base::ThreadRegistry::RegisterCurrentThread(kMainThreadId); }
  void Cleanup() override { base::ThreadRegistry::UnregisterCurrentThread(); }
};

// Records each delegate operation as one line; the bridge calls go to a real CefJSBridge, as the
// browser control forwards them.
class RecordingDelegate : public web_comp::BrowserHandler::HandlerDelegate {
 public:
  // Keeps a reference only: the log must outlive the delegate.
  explicit RecordingDelegate(cef_runtime_testing::LineLog& log) : log_(log) {}

  // What OnBeforePopup returns. It is a plain bool without a lock, so set it before the pop-up is
  // triggered.
  bool popup_answer = true;
  web_comp::CefJSBridge bridge;

  void OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t, const std::vector<CefRect>&,
               const void* buffer, int width, int height) override {
    // Logs only the first pixel, byte by byte in memory order: a 2x1 frame starting 1,2,3,255
    // gives "paint 2x1 1,2,3,255". The buffer must hold at least four bytes.
    const auto* p = static_cast<const uint8_t*>(buffer);
    log_.Add("paint " + std::to_string(width) + "x" + std::to_string(height) + " " +
             std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
             std::to_string(p[3]));
  }
  void OnPopupShow(CefRefPtr<CefBrowser>, bool) override {}
  void OnPopupSize(CefRefPtr<CefBrowser>, const CefRect&) override {}
  void ReapplyPos() override { log_.Add("reapply"); }
  void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                           CefRefPtr<CefContextMenuParams>, CefRefPtr<CefMenuModel>) override {}
  bool OnContextMenuCommand(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                            CefRefPtr<CefContextMenuParams>, int, int) override {
    return false;
  }
  void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url) override {
    log_.Add("address " + url.ToString());
  }
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override {
    log_.Add("title " + title.ToString());
  }
  void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool loading, bool back, bool forward) override {
    // The three flags run together as digits: loading, cannot go back, can go forward gives
    // "loading 101".
    log_.Add("loading " + std::to_string(loading) + std::to_string(back) + std::to_string(forward));
  }
  void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) override { log_.Add("load-start"); }
  void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int status) override {
    log_.Add("load-end " + std::to_string(status));
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t code,
                   const CefString& text, const CefString& url) override {
    // The code is logged as its number, so ERR_ABORTED reads "load-error -3".
    log_.Add("load-error " + std::to_string(code) + " " + text.ToString() + " " + url.ToString());
  }
  bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString& url,
                     const CefString&, cef_window_open_disposition_t, bool, const CefPopupFeatures&,
                     CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&, bool*) override {
    // The suffix records which thread asked, letting a test check that as well as the address.
    log_.Add("popup " + url.ToString() + (CefCurrentlyOn(TID_UI) ? " on-runtime" : " elsewhere"));
    return popup_answer;
  }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    log_.Add("after-created " + std::to_string(browser->GetIdentifier()));
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    log_.Add("before-close " + std::to_string(browser->GetIdentifier()));
  }
  bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                      bool) override {
    return false;
  }
  void OnProtocolExecution(CefRefPtr<CefBrowser>, const CefString&, bool&) override {}
  cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                          CefRefPtr<CefRequest>,
                                          CefRefPtr<CefRequestCallback>) override {
    return RV_CONTINUE;
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, cef_termination_status_t status) override {
    log_.Add("terminated " + std::to_string(status));
  }
  void OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString&,
                        CefRefPtr<CefBeforeDownloadCallback>) override {}
  void OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>,
                         CefRefPtr<CefDownloadItemCallback>) override {}
  bool OnFileDialog(CefRefPtr<CefBrowser>, cef_file_dialog_mode_t, const CefString&,
                    const CefString&, const std::vector<CefString>&, int,
                    CefRefPtr<CefFileDialogCallback>) override {
    return false;
  }
  bool OnCallCppFunction(const CefString& name, const CefString& params, int id,
                         CefRefPtr<CefBrowser> browser) override {
    // Logged before the bridge runs, so this line precedes whatever the called function logs.
    log_.Add("call " + name.ToString() + " " + params.ToString() + " " + std::to_string(id));
    return bridge.ExecuteCppFunction(name, params, id, browser);
  }
  bool OnExecuteCppCallback(int id, const CefString& json) override {
    log_.Add("cpp-callback " + std::to_string(id) + " " + json.ToString());
    bridge.ExecuteCppCallback(id, json);
    return true;
  }

 private:
  cef_runtime_testing::LineLog& log_;
};

}  // namespace browser_testing
