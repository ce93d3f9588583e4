/*
 * Moves events from the runtime's thread to thread 0 and the control's commands the other way.
 * Questions from the runtime take a DelegateGuard and are answered on the spot; notifications are
 * copied and posted through PostToDelegate. Creation and closing are posted to the handler itself,
 * because AfterCreated and BeforeClose must update the browser list before the delegate hears of
 * it. The shared fields sit behind mutex_, which is held for short copies and swaps and is
 * released before the delegate is called, so a delegate may call back into the handler.
 */
#include "browser/browser_handler.h"

#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "browser/cef_manager.h"

namespace web_comp {

BrowserHandler::BrowserHandler() {
  // Made now, before the runtime thread can see the handler: the token is created lazily and
  // must not be created from two threads.
  self_flag_ = GetWeakFlag();
}

// Tasks still queued here were waiting for a browser that was never created; they are dropped, not
// run.
BrowserHandler::~BrowserHandler() { queued_tasks_.Clear(); }

// --- delegate access -------------------------------------------------------------------

BrowserHandler::DelegateGuard::DelegateGuard(BrowserHandler* handler) : handler_(handler) {
  // Pointer, token and count are taken under one lock. If the count went up in a second step, a
  // detach could run in between, see zero calls in flight and return while this call was about to
  // enter the old delegate.
  std::lock_guard<std::mutex> lock(handler_->mutex_);
  delegate_ = handler_->delegate_;
  flag_ = handler_->delegate_flag_;
  // Only a guard that found a delegate is counted; the destructor tests the same copy, so the
  // count goes up and down in pairs.
  if (delegate_) ++handler_->in_flight_;
}

BrowserHandler::DelegateGuard::~DelegateGuard() {
  // Tests the guard's own copy, not the handler's current delegate, which may have been replaced
  // during the call.
  if (!delegate_) return;
  std::lock_guard<std::mutex> lock(handler_->mutex_);
  // Wakes a waiting SetHandlerDelegate only for the last guard. With two guards alive the count
  // goes from 2 to 1 silently, and from 1 to 0 with a notification.
  if (--handler_->in_flight_ == 0) handler_->idle_.notify_all();
}

void BrowserHandler::SetHandlerDelegate(HandlerDelegate* delegate) {
  // The token is taken here, on the delegate's own thread, so the runtime thread only ever
  // copies it.
  std::weak_ptr<base::WeakFlag> flag;
  if (delegate) flag = delegate->GetWeakFlag();
  // A unique_lock because the wait below has to release mutex_; the destructor of the guard being
  // waited for needs that same mutex to count down.
  std::unique_lock<std::mutex> lock(mutex_);
  // The swap comes before the wait, so a guard made from now on picks up the new pointer and the
  // old delegate gains no further synchronous calls.
  delegate_ = delegate;
  delegate_flag_ = flag;
  // A call already inside the old delegate on the runtime thread finishes first. The runtime
  // thread itself must not wait for itself.
  if (!CefCurrentlyOn(TID_UI)) idle_.wait(lock, [this] { return in_flight_ == 0; });
}

BrowserHandler::HandlerDelegate* BrowserHandler::GetHandlerDelegate() {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_;
}

// The callback is replaced under the lock because OnCursorChange copies it on the runtime thread.
void BrowserHandler::SetCursorCallback(std::function<void(cef_cursor_type_t)> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  cursor_callback_ = std::move(callback);
}

// The one route for notifications: the event's arguments are already copied into `call`, so the
// runtime thread returns at once and does not wait for thread 0.
void BrowserHandler::PostToDelegate(std::function<void(HandlerDelegate*)> call) {
  HandlerDelegate* delegate;
  std::weak_ptr<base::WeakFlag> flag;
  {
    // Pointer and token are read together so that they belong to the same delegate; a token from
    // another one would say nothing about whether this pointer is still alive.
    std::lock_guard<std::mutex> lock(mutex_);
    delegate = delegate_;
    flag = delegate_flag_;
  }
  if (!delegate) return;
  // The bare pointer is used only behind the token: the weak task checks on thread 0 that the
  // delegate still lives before calling it.
  base::WeakCallback<base::Task> task(flag, [delegate, call = std::move(call)] { call(delegate); });
  base::ThreadRegistry::PostTask(kMainThreadId, task);
}

// --- control side ----------------------------------------------------------------------

CefRefPtr<CefBrowser> BrowserHandler::GetBrowser() {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_browser_;
}

// Works from either side: off the runtime thread it posts itself there, and the second pass takes
// the first branch. This keeps view_rect_ on one thread, so it needs no lock.
void BrowserHandler::SetViewRect(const ViewRect& rect) {
  if (CefCurrentlyOn(TID_UI)) {
    // Stored before WasResized, because that call makes the runtime ask GetViewRect for the size
    // again. Without a browser the size is just kept for the first one.
    view_rect_ = rect;
    CefRefPtr<CefBrowser> browser = GetBrowser();
    if (browser && browser->GetHost()) browser->GetHost()->WasResized();
    return;
  }
  // The counted reference keeps the handler alive until the posted task has run, even if the
  // control lets go of it meanwhile.
  CefRefPtr<BrowserHandler> self = this;
  CefPostTask(TID_UI, [self, rect] { self->SetViewRect(rect); });
}

std::function<void()> BrowserHandler::QueueUntilCreated(const std::function<void()>& task) {
  return queued_tasks_.AddCallback(task);
}

void BrowserHandler::CloseAllBrowser() {
  // Works on a copy, since BeforeClose erases from browser_list_ on thread 0 while the closing
  // task runs on the runtime thread. The copied references also keep the browsers valid until
  // then.
  std::vector<CefRefPtr<CefBrowser>> browsers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    browsers = browser_list_;
  }
  CefPostTask(TID_UI, [browsers] {
    // True forces the close, so a page cannot hold it up with an unload prompt.
    for (const auto& browser : browsers) browser->GetHost()->CloseBrowser(true);
  });
}

// --- life span -------------------------------------------------------------------------

bool BrowserHandler::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   const CefString& target_url, const CefString& target_frame_name,
                                   cef_window_open_disposition_t disposition, bool user_gesture,
                                   const CefPopupFeatures& features, CefWindowInfo& window_info,
                                   CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                                   bool* no_javascript_access) {
  // The link opens in the current browser, which need not be the one that asked for the popup.
  CefRefPtr<CefBrowser> current = GetBrowser();
  // Returning true cancels the popup; here nothing is loaded in its place either.
  if (!current || target_url.empty()) return true;
  DelegateGuard delegate(this);
  // Stays true without a delegate, so links meant for a new window still open in the current page.
  // A delegate that returns false drops the link.
  bool load = true;
  if (delegate.get()) {
    load = delegate.get()->OnBeforePopup(browser, frame, target_url, target_frame_name, disposition,
                                         user_gesture, features, window_info, client, settings,
                                         no_javascript_access);
  }
  // The guard is still alive here, so a detach from thread 0 also waits for this load to be
  // issued.
  if (load) current->GetMainFrame()->LoadURL(target_url);
  // No popup window is ever made, whatever the delegate answered; its answer only decides about
  // the load above.
  return true;
}

void BrowserHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  // Besides the weak token the task holds a counted reference, so the handler cannot be destroyed
  // between posting and running.
  CefRefPtr<BrowserHandler> self = this;
  base::WeakCallback<base::Task> task(self_flag_, [self, browser] { self->AfterCreated(browser); });
  base::ThreadRegistry::PostTask(kMainThreadId, task);
}

void BrowserHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  CefRefPtr<BrowserHandler> self = this;
  base::WeakCallback<base::Task> task(self_flag_, [self, browser] { self->BeforeClose(browser); });
  base::ThreadRegistry::PostTask(kMainThreadId, task);
}

// Second half of OnAfterCreated, on thread 0. The list and the current browser are updated first,
// so the delegate and the queued tasks already find the new browser through GetBrowser.
void BrowserHandler::AfterCreated(CefRefPtr<CefBrowser> browser) {
  CefRefPtr<CefBrowser> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    browser_list_.push_back(browser);
    previous = current_browser_;
    current_browser_ = browser;
  }
  // Only one browser is shown at a time. The previous one is hidden, not closed, and BeforeClose
  // can bring it back. It is called outside the lock, like the other browser host calls here.
  if (previous) previous->GetHost()->WasHidden(true);
  // Counted even if the browser is closed again just below: its BeforeClose subtracts one, and the
  // two must balance.
  CefManager::GetInstance()->AddBrowserCount();
  HandlerDelegate* delegate = GetHandlerDelegate();
  // Nobody is left to show it: its control went while the runtime was making it (again, after
  // its browser process was lost). Open, it would live on unseen until the runtime ends.
  if (!delegate) browser->GetHost()->CloseBrowser(true);
  // The delegate learns of the browser before it is asked to reapply its position, which is done
  // only when the browser is not off-screen.
  if (delegate) delegate->OnAfterCreated(browser);
  if (!CefManager::GetInstance()->IsOffScreenMode() && delegate) delegate->ReapplyPos();
  // A size the view took while the page was being made reached no browser: this one looks again
  // (nothing is asked of the shell when its size is still the view's).
  if (delegate) browser->GetHost()->WasResized();
  // Run last, when the browser is current and the delegate knows it. Clearing afterwards makes
  // each task run for one creation only; a second browser does not repeat it.
  queued_tasks_.Run();
  queued_tasks_.Clear();
}

// Second half of OnBeforeClose, on thread 0. It takes the browser off the list, picks a successor
// if the current one went, and tells the delegate last.
void BrowserHandler::BeforeClose(CefRefPtr<CefBrowser> browser) {
  CefManager::GetInstance()->SubBrowserCount();
  // Stays null when a browser other than the current one closes, so the visible page is neither
  // shown again nor reloaded.
  CefRefPtr<CefBrowser> next;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = browser_list_.begin(); it != browser_list_.end(); ++it) {
      // Compared with IsSame, because two references to one browser may be different wrapper
      // objects.
      if ((*it)->IsSame(browser)) {
        browser_list_.erase(it);
        if (current_browser_ && current_browser_->IsSame(browser)) {
          // Falls back to the youngest browser left. With A, B and C open, closing C makes B
          // current; closing A instead leaves C in place. After the last one it is null.
          current_browser_ = browser_list_.empty() ? nullptr : browser_list_.back();
          next = current_browser_;
        }
        // The erase has invalidated the iterator, so the loop must end here.
        break;
      }
    }
  }
  if (next) {
    // Undoes the WasHidden(true) that AfterCreated gave this browser when a newer one took its
    // place.
    next->GetHost()->WasHidden(false);
    next->Reload();
  }
  if (HandlerDelegate* delegate = GetHandlerDelegate()) delegate->OnBeforeClose(browser);
}

// --- rendering -------------------------------------------------------------------------

bool BrowserHandler::GetRootScreenRect(CefRefPtr<CefBrowser>, CefRect&) {
  return false;  // off-screen only: nothing asks where the window is on screen
}

bool BrowserHandler::GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) {
  // The guard serves only as a test for an attached control; the size comes from view_rect_, not
  // from the delegate.
  DelegateGuard delegate(this);
  if (!delegate.get()) {
    rect = CefRect();
    return false;  // no control to ask for a size
  }
  // The origin is always 0,0, since the page has its own coordinates. A view of left 10, top 20,
  // right 810, bottom 620 gives 800 by 600.
  rect = CefRect(0, 0, view_rect_.right - view_rect_.left, view_rect_.bottom - view_rect_.top);
  return true;
}

bool BrowserHandler::GetScreenPoint(CefRefPtr<CefBrowser>, int, int, int&, int&) { return false; }

void BrowserHandler::OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) {
  PostToDelegate([browser, show](HandlerDelegate* d) { d->OnPopupShow(browser, show); });
}

void BrowserHandler::OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) {
  PostToDelegate([browser, rect](HandlerDelegate* d) { d->OnPopupSize(browser, rect); });
}

void BrowserHandler::OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                             const std::vector<CefRect>& dirty_rects, const void* buffer, int width,
                             int height) {
  // Rejects empty sizes and also negative ones, which would turn into a huge byte count once cast
  // to size_t.
  if (!buffer || width <= 0 || height <= 0) return;
  // Pixels handed in by address are copied once into a frame of their own.
  auto frame = std::make_shared<cef_runtime::PaintFrame>();
  frame->width = width;
  frame->height = height;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // Four bytes a pixel: 800 by 600 gives 1,920,000 bytes. The cast comes first so that the product
  // is computed in size_t; 30000 by 30000 by 4 is 3.6 billion, too much for a 32-bit int.
  frame->pixels.assign(bytes, bytes + static_cast<std::size_t>(width) * height * 4);
  OnPaintFrame(browser, type, dirty_rects, frame);
}

void BrowserHandler::OnPaintFrame(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                                  const std::vector<CefRect>& dirty_rects,
                                  const cef_runtime::PaintFramePtr& frame) {
  // Frames are immutable and shared: thread 0 reads one while the next is decoded. When thread 0
  // is behind, the waiting frame is replaced instead of queueing another task: latest wins.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A filled slot means a task is already posted that has not yet picked it up, so this must be
    // read before the slot is overwritten.
    bool task_waiting = waiting_frame_ != nullptr;
    waiting_frame_ = frame;
    // Browser, type and dirty rectangles are replaced along with the frame, so the task finds four
    // values that belong together.
    waiting_browser_ = browser;
    waiting_type_ = type;
    waiting_dirty_ = dirty_rects;
    // The waiting task reads the slot when it runs, not when it was posted, so it will deliver
    // this newer frame.
    if (task_waiting) return;
  }
  HandlerDelegate* delegate;
  std::weak_ptr<base::WeakFlag> flag;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate = delegate_;
    flag = delegate_flag_;
  }
  CefRefPtr<BrowserHandler> self = this;
  // Not a weak task: it must empty the slot even when the delegate is gone by then.
  bool posted = delegate && base::ThreadRegistry::PostTask(kMainThreadId, [self, delegate, flag] {
                  cef_runtime::PaintFramePtr frame;
                  CefRefPtr<CefBrowser> browser;
                  cef_paint_element_type_t type;
                  std::vector<CefRect> dirty;
                  {
                    // Emptying the slot under the lock lets the next frame post a new task. The
                    // delegate is called after the lock is released, so decoding can go on while
                    // it draws.
                    std::lock_guard<std::mutex> lock(self->mutex_);
                    frame = std::move(self->waiting_frame_);
                    self->waiting_frame_ = nullptr;
                    browser = std::move(self->waiting_browser_);
                    self->waiting_browser_ = nullptr;
                    type = self->waiting_type_;
                    dirty.swap(self->waiting_dirty_);
                  }
                  // The token is tested on thread 0 just before the call; if the delegate has
                  // died, the frame is simply released.
                  if (frame && !flag.expired()) {
                    delegate->OnPaintFrame(browser, type, dirty, frame);
                  }
                });
  // With no delegate, or when posting failed, no task will ever empty the slot. Left filled, it
  // would make each later frame return early as if a task were waiting, and painting would stop
  // for good.
  if (!posted) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_frame_ = nullptr;
    waiting_browser_ = nullptr;
  }
}

void BrowserHandler::OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle,
                                    cef_cursor_type_t type) {
  // Copied under the lock and called later without it, so the callback may itself call
  // SetCursorCallback.
  std::function<void(cef_cursor_type_t)> callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callback = cursor_callback_;
  }
  if (!callback) return;
  // Tied to the handler's own token, not the delegate's, because the callback is set on the
  // handler and works without a delegate.
  base::WeakCallback<base::Task> task(self_flag_, [callback, type] { callback(type); });
  base::ThreadRegistry::PostTask(kMainThreadId, task);
}

// --- menus, display, dialogs -----------------------------------------------------------

void BrowserHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         CefRefPtr<CefContextMenuParams>,
                                         CefRefPtr<CefMenuModel> model) {
  // An emptied model makes the runtime show no context menu at all.
  if (model && model->GetCount() > 0) model->Clear();
}

bool BrowserHandler::OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefRefPtr<CefContextMenuParams> params, int command_id,
                                          int event_flags) {
  DelegateGuard delegate(this);
  // False, also without a delegate, leaves the command to the runtime.
  return delegate.get() &&
         delegate.get()->OnContextMenuCommand(browser, frame, params, command_id, event_flags);
}

void BrowserHandler::OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     const CefString& url) {
  // Browser, frame and url are captured by value, because the runtime's references are gone by the
  // time thread 0 runs this.
  PostToDelegate(
      [browser, frame, url](HandlerDelegate* d) { d->OnAddressChange(browser, frame, url); });
}

void BrowserHandler::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {
  PostToDelegate([browser, title](HandlerDelegate* d) { d->OnTitleChange(browser, title); });
}

bool BrowserHandler::OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString&, const CefString&,
                                      int) {
  // True tells the runtime that the message is dealt with, so pages do not write to its console
  // log.
  return true;
}

bool BrowserHandler::OnJSDialog(CefRefPtr<CefBrowser>, const CefString&, cef_jsdialog_type_t,
                                const CefString&, const CefString&, CefRefPtr<CefJSDialogCallback>,
                                bool& suppress_message) {
  // This pair, suppressed and not handled, makes the runtime drop the dialog without showing one,
  // so a page's script cannot block on an alert.
  suppress_message = true;
  return false;
}

// --- loading ---------------------------------------------------------------------------

void BrowserHandler::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool is_loading,
                                          bool can_go_back, bool can_go_forward) {
  // The lambda copies the arguments it uses; it touches no member, so it does not hold the
  // handler.
  PostToDelegate([=](HandlerDelegate* d) {
    d->OnLoadingStateChange(browser, is_loading, can_go_back, can_go_forward);
  });
}

void BrowserHandler::OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
  PostToDelegate([browser, frame](HandlerDelegate* d) { d->OnLoadStart(browser, frame); });
}

void BrowserHandler::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                               int http_status_code) {
  PostToDelegate([browser, frame, http_status_code](HandlerDelegate* d) {
    d->OnLoadEnd(browser, frame, http_status_code);
  });
}

void BrowserHandler::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 cef_errorcode_t error_code, const CefString& error_text,
                                 const CefString& failed_url) {
  PostToDelegate([=](HandlerDelegate* d) {
    d->OnLoadError(browser, frame, error_code, error_text, failed_url);
  });
}

// --- requests --------------------------------------------------------------------------

bool BrowserHandler::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request, bool is_redirect) {
  DelegateGuard delegate(this);
  // Without a delegate the answer is false, which lets the navigation go ahead.
  return delegate.get() && delegate.get()->OnBeforeBrowse(browser, frame, request, is_redirect);
}

cef_return_value_t BrowserHandler::OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser,
                                                        CefRefPtr<CefFrame> frame,
                                                        CefRefPtr<CefRequest> request,
                                                        CefRefPtr<CefRequestCallback> callback) {
  DelegateGuard delegate(this);
  // With no control to ask, the request goes out unchanged.
  if (!delegate.get()) return RV_CONTINUE;
  return delegate.get()->OnBeforeResourceLoad(browser, frame, request, callback);
}

bool BrowserHandler::OnQuotaRequest(CefRefPtr<CefBrowser>, const CefString&, int64_t new_size,
                                    CefRefPtr<CefRequestCallback> callback) {
  // Answered at once. A request for exactly 20971520 bytes is granted, one for 20971521 is
  // refused.
  if (callback) callback->Continue(new_size <= kMaxQuotaBytes);
  return true;
}

void BrowserHandler::OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                         bool& allow_os_execution) {
  DelegateGuard delegate(this);
  // Without a delegate the flag keeps the value the runtime passed in.
  if (delegate.get()) delegate.get()->OnProtocolExecution(browser, url, allow_os_execution);
}

void BrowserHandler::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                               cef_termination_status_t status) {
  PostToDelegate(
      [browser, status](HandlerDelegate* d) { d->OnRenderProcessTerminated(browser, status); });
}

void BrowserHandler::OnBeforeDownload(CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefDownloadItem> download_item,
                                      const CefString& suggested_name,
                                      CefRefPtr<CefBeforeDownloadCallback> callback) {
  DelegateGuard delegate(this);
  // Without a delegate the callback is released unused, and a download goes on only if that
  // callback is run.
  if (delegate.get()) {
    delegate.get()->OnBeforeDownload(browser, download_item, suggested_name, callback);
  }
}

void BrowserHandler::OnDownloadUpdated(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefDownloadItem> download_item,
                                       CefRefPtr<CefDownloadItemCallback> callback) {
  DelegateGuard delegate(this);
  if (delegate.get()) delegate.get()->OnDownloadUpdated(browser, download_item, callback);
}

bool BrowserHandler::OnFileDialog(CefRefPtr<CefBrowser> browser, cef_file_dialog_mode_t mode,
                                  const CefString& title, const CefString& default_file_path,
                                  const std::vector<CefString>& accept_filters,
                                  int selected_accept_filter,
                                  CefRefPtr<CefFileDialogCallback> callback) {
  DelegateGuard delegate(this);
  // False, also without a delegate, leaves the runtime to show its own file dialog.
  return delegate.get() &&
         delegate.get()->OnFileDialog(browser, mode, title, default_file_path, accept_filters,
                                      selected_accept_filter, callback);
}

// --- bridge messages -------------------------------------------------------------------

bool BrowserHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t,
                                              CefRefPtr<CefProcessMessage> message) {
  if (!message) return false;
  const std::string name = message->GetName().ToString();
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  // Known but not needed here: reported as handled and not passed on.
  if (name == "FocusedNodeChanged") return true;
  if (name == "CallCppFunction") {
    DelegateGuard delegate(this);
    if (delegate.get()) {
      // Arguments by position: 0 the function name, 1 its parameters, 2 the id of the script
      // callback. The delegate is called on the runtime thread, inside the guard.
      delegate.get()->OnCallCppFunction(args->GetString(0), args->GetString(1), args->GetInt(2),
                                        browser);
    }
    return true;
  }
  if (name == "ExecuteCppCallback") {
    DelegateGuard delegate(this);
    // The message carries the text at 0 and the id at 1, while the delegate takes the id first.
    if (delegate.get()) delegate.get()->OnExecuteCppCallback(args->GetInt(1), args->GetString(0));
    return false;
  }
  return false;
}

}  // namespace web_comp
