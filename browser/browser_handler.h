/*
 * Joins one browser control to the CEF runtime: a single object implements the client and all its
 * handler interfaces, and the control listens through HandlerDelegate. An event either runs in the
 * delegate at once under a DelegateGuard, when the runtime needs a result, or is posted to thread
 * 0. Frames take a route of their own through a slot that holds one. The control should attach its
 * delegate before a browser is created, since a browser that arrives without one is closed again,
 * and detach it before it goes away. Tasks that need a browser can be queued until then.
 */
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/weak_callback.h"
#include "browser/runtime/cef_app.h"
#include "browser/runtime/cef_handlers.h"
#include "browser/runtime/paint_frame.h"
#include "browser/unregisted_callback_list.h"

namespace web_comp {

// A rectangle in the host window, in the layout the control keeps it.
struct ViewRect {
  // Four edges, not a position and a size: left 10 and right 810 mean a width of 800. Until
  // SetViewRect has run, the zeros give an empty view.
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The browser client of one browser control. The runtime calls it on its own thread: what needs
// an answer is answered there (the delegate's synchronous operations run there too), the rest is
// posted to thread 0 as weak tasks.
class BrowserHandler : public virtual base::SupportWeakCallback,
                       public CefClient,
                       public CefLifeSpanHandler,
                       public CefRenderHandler,
                       public CefContextMenuHandler,
                       public CefDisplayHandler,
                       public CefDragHandler,
                       public CefGeolocationHandler,
                       public CefJSDialogHandler,
                       public CefKeyboardHandler,
                       public CefLoadHandler,
                       public CefRequestHandler,
                       public CefDownloadHandler,
                       public CefDialogHandler {
 public:
  // What the browser control implements. Posted operations run on thread 0 only while the
  // delegate lives; synchronous ones run on the runtime thread.
  class HandlerDelegate : public virtual base::SupportWeakCallback {
   public:
    // `buffer`: premultiplied BGRA, 4 bytes a pixel, rows top-down; valid during the call only.
    virtual void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                         const std::vector<CefRect>& dirty_rects, const void* buffer, int width,
                         int height) = 0;
    // The same frame shared as it was decoded (never rewritten), for a delegate that keeps it
    // without copying its pixels; the default hands its pixels to OnPaint.
    virtual void OnPaintFrame(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                              const std::vector<CefRect>& dirty_rects,
                              const cef_runtime::PaintFramePtr& frame) {
      // The frame must not be null; BrowserHandler checks that before the call. BrowserHandler
      // calls only this method for a frame, so an override that does not pass it on leaves OnPaint
      // unused.
      OnPaint(browser, type, dirty_rects, frame->pixels.data(), frame->width, frame->height);
    }
    // Posted. This is the page's own popup element, such as the list of a select box, not a popup
    // window; OnBeforePopup deals with those.
    virtual void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) = 0;
    virtual void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) = 0;
    // Called on thread 0 after OnAfterCreated for each new browser, except in off-screen mode.
    virtual void ReapplyPos() = 0;
    virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefContextMenuParams> params,
                                     CefRefPtr<CefMenuModel> model) = 0;
    // Synchronous, on the runtime thread. It must not wait for thread 0: a detach there may be
    // waiting for this very call, and both threads would hang.
    virtual bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefContextMenuParams> params, int command_id,
                                      int event_flags) = 0;
    // Posted, so the page may already have moved on when this runs; use the url passed in, not the
    // browser's present one.
    virtual void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 const CefString& url) = 0;
    virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) = 0;
    virtual void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool is_loading,
                                      bool can_go_back, bool can_go_forward) = 0;
    virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) = 0;
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           int http_status_code) = 0;
    virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             cef_errorcode_t error_code, const CefString& error_text,
                             const CefString& failed_url) = 0;
    // Synchronous. True loads the target in the current browser, false drops it. The popup itself
    // is cancelled either way, so changes to window_info, client or settings have no effect.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               const CefString& target_url, const CefString& target_frame_name,
                               cef_window_open_disposition_t target_disposition, bool user_gesture,
                               const CefPopupFeatures& popup_features, CefWindowInfo& window_info,
                               CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                               bool* no_javascript_access) = 0;
    // On thread 0, once GetBrowser returns the new browser and before the queued tasks run.
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) = 0;
    // On thread 0, after the browser has left the list. If it was the current one, GetBrowser
    // already returns its successor, or null when none is left.
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) = 0;
    // Synchronous. True cancels the navigation.
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, bool is_redirect) = 0;
    // Synchronous, because the runtime reads allow_os_execution as soon as the call returns.
    virtual void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                     bool& allow_os_execution) = 0;
    // Synchronous, so time spent here holds up the other callbacks of the runtime thread.
    virtual cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                                    CefRefPtr<CefFrame> frame,
                                                    CefRefPtr<CefRequest> request,
                                                    CefRefPtr<CefRequestCallback> callback) = 0;
    // Posted to thread 0, so the delegate may touch its window from here.
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                           cef_termination_status_t status) = 0;
    // Synchronous, but the callback is reference counted: a delegate can keep it and run it later,
    // for example after asking for a path.
    virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefDownloadItem> download_item,
                                  const CefString& suggested_name,
                                  CefRefPtr<CefBeforeDownloadCallback> callback) = 0;
    virtual void OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefDownloadItem> download_item,
                                   CefRefPtr<CefDownloadItemCallback> callback) = 0;
    // Synchronous. A delegate that returns true takes the dialog over and has to answer through
    // the callback.
    virtual bool OnFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode,
                              const CefString& title, const CefString& default_file_path,
                              const std::vector<CefString>& accept_filters,
                              int selected_accept_filter,
                              CefRefPtr<CefFileDialogCallback> callback) = 0;
    // Synchronous, on the runtime thread. BrowserHandler ignores the returned bool, here and in
    // OnExecuteCppCallback.
    virtual bool OnCallCppFunction(const CefString& function_name, const CefString& params,
                                   int js_callback_id, CefRefPtr<CefBrowser> browser) = 0;
    virtual bool OnExecuteCppCallback(int cpp_callback_id, const CefString& json_string) = 0;
  };

  BrowserHandler();

  // Thread 0. Host window: the control's native window (0 = none).
  void SetHostWindow(unsigned long window) { host_window_ = window; }
  unsigned long GetHostWindow() const { return host_window_; }
  // Null detaches: afterwards no event reaches the old delegate. Waits for a synchronous call
  // that is already running on the runtime thread (that thread never waits for thread 0).
  void SetHandlerDelegate(HandlerDelegate* delegate);
  // The pointer comes without a guard, so nothing holds up a detach while it is in use. Use it on
  // thread 0, where detaching happens; on the runtime thread take a DelegateGuard.
  HandlerDelegate* GetHandlerDelegate();
  // The pointer shape a page asks for, on thread 0; the control sets it on its window.
  void SetCursorCallback(std::function<void(cef_cursor_type_t)> callback);

  // The newest open browser, or null before the first creation is processed and after the last
  // close. Check it on each use; the returned reference stays valid even if the browser leaves the
  // list.
  CefRefPtr<CefBrowser> GetBrowser();
  // May be called on thread 0 or the runtime thread. From thread 0 it takes effect later, so the
  // runtime can still read the old size for a moment.
  void SetViewRect(const ViewRect& rect);
  // The queue is run only when a browser is created. A task queued while one is already open waits
  // for the next creation, so check GetBrowser first.
  std::function<void()> QueueUntilCreated(const std::function<void()>& task);
  // Returns before anything is closed; each browser leaves the list when its BeforeClose runs. One
  // that is created after the call is not included.
  void CloseAllBrowser();

  // CefClient
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  // Each of these getters returns this same object, so all the interfaces share one reference
  // count and one set of fields.
  CefRefPtr<CefDialogHandler> GetDialogHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
  CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() override { return this; }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  // Returns true when the message needs no further handling.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t source,
                                CefRefPtr<CefProcessMessage> message) override;

  // CefLifeSpanHandler
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     const CefString& target_url, const CefString& target_frame_name,
                     cef_window_open_disposition_t disposition, bool user_gesture,
                     const CefPopupFeatures& features, CefWindowInfo& window_info,
                     CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                     bool* no_javascript_access) override;
  // Only posts; AfterCreated does the work on thread 0. Until it has run, GetBrowser does not know
  // the browser.
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  // Only posts, so for a short time GetBrowser can still return a browser that the runtime is
  // already closing.
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // CefRenderHandler
  bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
  bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
  bool GetScreenPoint(CefRefPtr<CefBrowser> browser, int view_x, int view_y, int& screen_x,
                      int& screen_y) override;
  void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) override;
  void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) override;
  // For pixels given by address: copies them into a PaintFrame and goes on through OnPaintFrame,
  // so both kinds share the one waiting slot.
  void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
               const std::vector<CefRect>& dirty_rects, const void* buffer, int width,
               int height) override;
  void OnPaintFrame(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                    const std::vector<CefRect>& dirty_rects,
                    const cef_runtime::PaintFramePtr& frame) override;
  // Only the type is passed on; the native cursor handle is not used.
  void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor,
                      cef_cursor_type_t type) override;

  // CefContextMenuHandler
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override;
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params, int command_id,
                            int event_flags) override;

  // CefDisplayHandler
  void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                       const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
  bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message,
                        const CefString& source, int line) override;

  // CefJSDialogHandler
  bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                  cef_jsdialog_type_t dialog_type, const CefString& message_text,
                  const CefString& default_prompt_text, CefRefPtr<CefJSDialogCallback> callback,
                  bool& suppress_message) override;

  // CefLoadHandler
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool is_loading, bool can_go_back,
                            bool can_go_forward) override;
  void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                 int http_status_code) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   cef_errorcode_t error_code, const CefString& error_text,
                   const CefString& failed_url) override;

  // CefRequestHandler
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request, bool is_redirect) override;
  cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefRequest> request,
                                          CefRefPtr<CefRequestCallback> callback) override;
  // Decides by size alone, against kMaxQuotaBytes; the origin is not looked at.
  bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url, int64_t new_size,
                      CefRefPtr<CefRequestCallback> callback) override;
  void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                           bool& allow_os_execution) override;
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                 cef_termination_status_t status) override;

  // CefDownloadHandler
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                        const CefString& suggested_name,
                        CefRefPtr<CefBeforeDownloadCallback> callback) override;
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                         CefRefPtr<CefDownloadItemCallback> callback) override;

  // CefDialogHandler
  bool OnFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode,
                    const CefString& title, const CefString& default_file_path,
                    const std::vector<CefString>& accept_filters, int selected_accept_filter,
                    CefRefPtr<CefFileDialogCallback> callback) override;

  // 20 * 1024 * 1024 bytes, that is 20 MiB. The limit itself is still allowed.
  static constexpr int64_t kMaxQuotaBytes = 20971520;

 protected:
  // Protected because the reference count ends the object's life: it cannot stand on the stack or
  // be deleted directly, only released.
  ~BrowserHandler() override;

 private:
  // Holds the delegate for one synchronous call; detaching waits until no guard is alive.
  class DelegateGuard {
   public:
    // Locks the handler's mutex, so a guard must not be made while that mutex is held.
    explicit DelegateGuard(BrowserHandler* handler);
    ~DelegateGuard();
    // Null when no delegate was attached at construction; test it before each use.
    HandlerDelegate* get() const { return delegate_; }
    const std::weak_ptr<base::WeakFlag>& flag() const { return flag_; }

   private:
    // Borrowed, so the guard must not outlive the handler. It is meant as a local variable inside
    // one of the handler's methods.
    BrowserHandler* handler_;
    // Fixed at construction. It also tells the destructor whether this guard was counted.
    HandlerDelegate* delegate_;
    std::weak_ptr<base::WeakFlag> flag_;
  };

  // Posts `call(delegate)` to thread 0, weak to the delegate. Nothing without a delegate.
  void PostToDelegate(std::function<void(HandlerDelegate*)> call);
  // Thread 0 halves of OnAfterCreated and OnBeforeClose; they alone change the browser list and
  // the current browser.
  void AfterCreated(CefRefPtr<CefBrowser> browser);
  void BeforeClose(CefRefPtr<CefBrowser> browser);

  // The handler's own token, copied into tasks that depend on the handler and not on the delegate.
  // Set once in the constructor, so it can be read without the lock.
  std::weak_ptr<base::WeakFlag> self_flag_;
  unsigned long host_window_ = 0;

  // Guarded by mutex_: read on the runtime thread, written on thread 0.
  std::mutex mutex_;
  // Signalled when in_flight_ falls to zero; SetHandlerDelegate waits on it.
  std::condition_variable idle_;
  // Borrowed, not owned. It changes together with delegate_flag_ under one lock, so a reader never
  // sees a pointer with another delegate's token.
  HandlerDelegate* delegate_ = nullptr;
  std::weak_ptr<base::WeakFlag> delegate_flag_;
  // Number of live guards that hold a delegate. It is not kept per delegate, so a detach waits for
  // all of them.
  int in_flight_ = 0;
  // Equal to the last element of browser_list_, or null when the list is empty; AfterCreated and
  // BeforeClose keep it so.
  CefRefPtr<CefBrowser> current_browser_;
  // Open browsers, oldest first. The order matters: when the current one closes, the last one left
  // takes over.
  std::vector<CefRefPtr<CefBrowser>> browser_list_;
  // May be empty; cursor changes are then ignored.
  std::function<void(cef_cursor_type_t)> cursor_callback_;
  // The newest frame not yet handed to thread 0 (at most one paint task waits).
  cef_runtime::PaintFramePtr waiting_frame_;
  // This and the next two fields describe waiting_frame_ and mean something only while that is not
  // null.
  CefRefPtr<CefBrowser> waiting_browser_;
  cef_paint_element_type_t waiting_type_ = PET_VIEW;
  std::vector<CefRect> waiting_dirty_;

  // Runtime thread only.
  ViewRect view_rect_;

  // Thread 0 only.
  UnregistedCallbackList<std::function<void()>> queued_tasks_;

  // Supplies the counting behind CefRefPtr; the references held by posted tasks rely on it to keep
  // the handler alive.
  IMPLEMENT_REFCOUNTING(BrowserHandler);
};

}  // namespace web_comp
