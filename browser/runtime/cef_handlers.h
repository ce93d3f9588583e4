/*
 * Declares what a client can be asked or told about a browser, with the small request, callback
 * and menu objects passed along. A CefClient is the starting point: its getters hand out one
 * handler per area, and null means the client has none for it. The interfaces derive virtually
 * from CefBase, so one class can implement several of them with a single reference count and
 * return itself from the getters. Page messages have no handler of their own and go to the client
 * itself.
 */
#pragma once

#include <vector>

#include "browser/runtime/cef_base.h"
#include "browser/runtime/cef_browser.h"
#include "browser/runtime/cef_types.h"
#include "browser/runtime/cef_values.h"
#include "browser/runtime/paint_frame.h"

// The handler interfaces a client implements. Every default is the runtime's: do nothing,
// answer "not handled". All are called on the runtime thread (TID_UI).

class CefRequest : public virtual CefBase {
 public:
  virtual CefString GetURL() = 0;
  virtual CefString GetMethod() = 0;
};

// Carries the client's decision for the two questions that hand it out, OnBeforeResourceLoad and
// OnQuotaRequest. A client that wants to use it after the handler method returns has to keep a
// CefRefPtr to it.
class CefRequestCallback : public virtual CefBase {
 public:
  virtual void Continue(bool allow) = 0;
  virtual void Cancel() = 0;
};

class CefJSDialogCallback : public virtual CefBase {
 public:
  virtual void Continue(bool success, const CefString& user_input) = 0;
};

// Headless pages show no context menus: the model is always empty.
class CefMenuModel : public virtual CefBase {
 public:
  virtual int GetCount() = 0;
  virtual bool Clear() = 0;
};
// These types add no members to CefBase; they let the handler signatures below name their
// parameters' types.
class CefContextMenuParams : public virtual CefBase {};
class CefDownloadItem : public virtual CefBase {};
class CefBeforeDownloadCallback : public virtual CefBase {};
class CefDownloadItemCallback : public virtual CefBase {};
class CefFileDialogCallback : public virtual CefBase {
 public:
  virtual void Cancel() = 0;
};

class CefLifeSpanHandler : public virtual CefBase {
 public:
  // Asked before a page opens a window. Nothing is ever opened whatever the answer; a client
  // that wants the address loads it itself.
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                             const CefString&, cef_window_open_disposition_t, bool,
                             const CefPopupFeatures&, CefWindowInfo&, CefRefPtr<CefClient>&,
                             CefBrowserSettings&, bool*) {
    return false;
  }
  virtual void OnAfterCreated(CefRefPtr<CefBrowser>) {}
  virtual bool DoClose(CefRefPtr<CefBrowser>) { return false; }
  virtual void OnBeforeClose(CefRefPtr<CefBrowser>) {}
};

// Size questions and painted frames of an off-screen view. GetViewRect and OnPaint are pure, so a
// client must supply both, even one that takes its frames through OnPaintFrame.
class CefRenderHandler : public virtual CefBase {
 public:
  virtual bool GetRootScreenRect(CefRefPtr<CefBrowser>, CefRect&) { return false; }
  virtual bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) = 0;
  virtual bool GetScreenPoint(CefRefPtr<CefBrowser>, int, int, int&, int&) { return false; }
  virtual void OnPopupShow(CefRefPtr<CefBrowser>, bool) {}
  virtual void OnPopupSize(CefRefPtr<CefBrowser>, const CefRect&) {}
  virtual void OnPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                       const std::vector<CefRect>& dirty_rects, const void* buffer, int width,
                       int height) = 0;
  // The frame as the runtime made it: shared and never rewritten. Clients that hand frames to
  // other threads take this one; the default passes the pixels to OnPaint.
  virtual void OnPaintFrame(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                            const std::vector<CefRect>& dirty_rects,
                            const cef_runtime::PaintFramePtr& frame) {
    // The buffer is the frame's own storage and OnPaint gets no share in its ownership, so an
    // OnPaint that needs the pixels after it returns has to copy them.
    OnPaint(browser, type, dirty_rects, frame->pixels.data(), frame->width, frame->height);
  }
  virtual void OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle, cef_cursor_type_t) {}
};

class CefContextMenuHandler : public virtual CefBase {
 public:
  virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                   CefRefPtr<CefContextMenuParams>, CefRefPtr<CefMenuModel>) {}
  virtual bool OnContextMenuCommand(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                    CefRefPtr<CefContextMenuParams>, int, int) {
    return false;
  }
};

class CefDisplayHandler : public virtual CefBase {
 public:
  virtual void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&) {}
  virtual void OnTitleChange(CefRefPtr<CefBrowser>, const CefString&) {}
  virtual bool OnConsoleMessage(CefRefPtr<CefBrowser>, const CefString&, const CefString&, int) {
    return false;
  }
};

// Empty interfaces: a client can return one from its getter, but there is no method to override,
// so no event arrives through them.
class CefDragHandler : public virtual CefBase {};
class CefGeolocationHandler : public virtual CefBase {};
class CefKeyboardHandler : public virtual CefBase {};

class CefJSDialogHandler : public virtual CefBase {
 public:
  // Return true and keep the callback to answer later; false with *suppress set (or not) to have
  // the dialog dismissed at once. A page dialog never appears.
  virtual bool OnJSDialog(CefRefPtr<CefBrowser>, const CefString&, cef_jsdialog_type_t,
                          const CefString&, const CefString&, CefRefPtr<CefJSDialogCallback>,
                          bool&) {
    return false;
  }
};

class CefLoadHandler : public virtual CefBase {
 public:
  virtual void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool, bool, bool) {}
  virtual void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>) {}
  virtual void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int) {}
  virtual void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, cef_errorcode_t,
                           const CefString&, const CefString&) {}
};

// The bool questions answer false by default, while OnBeforeResourceLoad answers RV_CONTINUE and
// leaves its callback unused.
class CefRequestHandler : public virtual CefBase {
 public:
  virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                              bool) {
    return false;
  }
  virtual cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                  CefRefPtr<CefRequest>,
                                                  CefRefPtr<CefRequestCallback>) {
    return RV_CONTINUE;
  }
  virtual bool OnQuotaRequest(CefRefPtr<CefBrowser>, const CefString&, int64_t,
                              CefRefPtr<CefRequestCallback>) {
    return false;
  }
  virtual void OnProtocolExecution(CefRefPtr<CefBrowser>, const CefString&, bool&) {}
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser>, cef_termination_status_t) {}
};

class CefDownloadHandler : public virtual CefBase {
 public:
  virtual void OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString&,
                                CefRefPtr<CefBeforeDownloadCallback>) {}
  virtual void OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>,
                                 CefRefPtr<CefDownloadItemCallback>) {}
};

// CefFileDialogCallback offers Cancel alone, so a client that takes the request over can turn it
// down but has no way to name a file.
class CefDialogHandler : public virtual CefBase {
 public:
  virtual bool OnFileDialog(CefRefPtr<CefBrowser>, cef_file_dialog_mode_t, const CefString&,
                            const CefString&, const std::vector<CefString>&, int,
                            CefRefPtr<CefFileDialogCallback>) {
    return false;
  }
};

// The object a caller hands to CefBrowserHost::CreateBrowser; a client overrides only the getters
// for areas it cares about. A getter that returns this adds a reference for its caller, 1 to 2 and
// back to 1 when the caller drops it. The client must therefore already be held by a CefRefPtr:
// starting from 0, the same drop would delete it.
class CefClient : public virtual CefBase {
 public:
  virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
  virtual CefRefPtr<CefDialogHandler> GetDialogHandler() { return nullptr; }
  virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
  virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() { return nullptr; }
  virtual CefRefPtr<CefDragHandler> GetDragHandler() { return nullptr; }
  virtual CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() { return nullptr; }
  virtual CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() { return nullptr; }
  virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() { return nullptr; }
  virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderHandler> GetRenderHandler() { return nullptr; }
  virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
  // Page calls arrive here as "CallCppFunction" (name, JSON, id) and "ExecuteCppCallback"
  // (JSON, native id), from PID_RENDERER.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, cef_process_id_t,
                                        CefRefPtr<CefProcessMessage>) {
    // A client that answers a page call later has to store its id, because the ExecuteJsCallback
    // reply and CefBrowser::GetCallOrigin both identify the call by it.
    return false;
  }
};
