#pragma once

#include <cstdint>

#include "browser/runtime/cef_base.h"
#include "browser/runtime/cef_types.h"
#include "browser/runtime/cef_values.h"

class CefBrowser;
class CefClient;

class CefFrame : public virtual CefBase {
 public:
  // Loads an address into this frame. Only http, https and about:blank are loaded; any other
  // scheme is refused with OnLoadError(ERR_DISALLOWED_URL_SCHEME) and nothing navigates.
  virtual void LoadURL(const CefString& url) = 0;
  virtual void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                                 int start_line) = 0;
  virtual bool IsMain() = 0;
  virtual int64_t GetIdentifier() = 0;
  virtual CefString GetURL() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
};

// Input and view control of one off-screen browser. Every call may come from any thread; the
// work is done on the runtime thread in call order.
class CefBrowserHost : public virtual CefBase {
 public:
  // Off-screen creation: the client's render handler gives the view size; OnAfterCreated follows
  // once the page is set up. False when the runtime is not running.
  static bool CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                            const CefString& url, const CefBrowserSettings& settings);

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual void CloseBrowser(bool force_close) = 0;
  virtual void* GetWindowHandle() = 0;  // always null: off-screen only
  virtual void WasResized() = 0;
  virtual void WasHidden(bool hidden) = 0;
  virtual void Invalidate(cef_paint_element_type_t type) = 0;
  virtual void SendKeyEvent(const CefKeyEvent& event) = 0;
  virtual void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type,
                                   bool mouse_up, int click_count) = 0;
  virtual void SendMouseMoveEvent(const CefMouseEvent& event, bool mouse_leave) = 0;
  virtual void SendMouseWheelEvent(const CefMouseEvent& event, int delta_x, int delta_y) = 0;
  virtual void SendFocusEvent(bool set_focus) = 0;
  virtual void SendCaptureLostEvent() = 0;
  // No developer-tools front end exists over the pipe: these do nothing.
  virtual void ShowDevTools() {}
  virtual void CloseDevTools() {}
};

class CefBrowser : public virtual CefBase {
 public:
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFrame(int64_t identifier) = 0;
  virtual void Reload() = 0;
  virtual bool IsLoading() = 0;
  // To PID_RENDERER: "ExecuteJsCallback" (id, has error, JSON) answers a page call in the
  // context it came from; "CallJsFunction" (name, JSON, native id, frame id or -1) calls a
  // function a page registered. Anything else is refused.
  virtual bool SendProcessMessage(cef_process_id_t target,
                                  CefRefPtr<CefProcessMessage> message) = 0;
  // The origin of the page context a waiting page call (by its id) came from; empty when no
  // such call is waiting.
  virtual CefString GetCallOrigin(int call_id) = 0;
};
