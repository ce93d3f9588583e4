#include "browser/client_app.h"

namespace web_comp {

void ClientApp::OnBeforeCommandLineProcessing(const CefString& process_type,
                                              CefRefPtr<CefCommandLine> command_line) {
  if (!process_type.empty() || !command_line) return;
  // Flash is long gone, and the off-screen switches of the old runtime would stop the headless
  // browser from producing frames on its own: only these remain.
  command_line->AppendSwitch("process-per-site");
  command_line->AppendSwitch("disable-gpu");
  command_line->AppendSwitch("disable-gpu-compositing");
}

void ClientApp::OnRegisterCustomSchemes(CefSchemeRegistrar*) {
  cookieable_schemes_.push_back("http");
  cookieable_schemes_.push_back("https");
}

void ClientApp::OnContextInitialized() {
  CefCookieManager::GetGlobalManager(nullptr)->SetSupportedSchemes(cookieable_schemes_, nullptr);
}

}  // namespace web_comp
