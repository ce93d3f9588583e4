#pragma once

#include <vector>

#include "browser/runtime/cef_app.h"

namespace web_comp {

// The runtime's application object in the browser process: the switches the browser starts with
// and the schemes whose cookies are kept. Page-side code is the injected bridge script, so the
// render-process half has nothing to do here.
class ClientApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
 public:
  ClientApp() = default;

  void OnBeforeCommandLineProcessing(const CefString& process_type,
                                     CefRefPtr<CefCommandLine> command_line) override;
  void OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) override;
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnContextInitialized() override;

  const std::vector<CefString>& cookieable_schemes() const { return cookieable_schemes_; }

 private:
  std::vector<CefString> cookieable_schemes_;
  IMPLEMENT_REFCOUNTING(ClientApp);
};

}  // namespace web_comp
