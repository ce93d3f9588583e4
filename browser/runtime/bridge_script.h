#pragma once

#include <string>

namespace cef_runtime {

// The page half of the script bridge, injected into every new document. It defines
// CefWebInstance.call and CefWebInstance.register, keeps the private binding `binding_name` to
// itself (removing it from the page's global object) and receives native answers through a
// hidden, non-enumerable global named `binding_name` + "_r".
std::string BridgeScript(const std::string& binding_name);

// A fresh unguessable binding name for one runtime.
std::string MakeBindingName();

}  // namespace cef_runtime
