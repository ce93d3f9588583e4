#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "browser/runtime/cef_browser.h"

namespace web_comp {

// The browser half of the script bridge of one browser control: page calls of native
// functions, and native calls of functions a page registered. Native functions and native
// callbacks always run on thread 0.
class CefJSBridge {
 public:
  using Reply = std::function<void(bool has_error, const std::string& json_result)>;
  using CppFunction = std::function<void(const std::string& json_params, Reply reply)>;
  using CallJsCallback = std::function<void(const std::string& json_result)>;

  static constexpr int kEveryBrowser = -1;
  static constexpr const char* kFunctionMissing = "{\"message\":\"Function does not exist.\"}";

  CefJSBridge() = default;
  CefJSBridge(const CefJSBridge&) = delete;
  CefJSBridge& operator=(const CefJSBridge&) = delete;

  // Runtime thread: a page called `function_name`. True when a native function was found (and
  // the page allowed to call it) and its call posted; otherwise the page is answered at once
  // with (true, {"message":"Function does not exist."}).
  bool ExecuteCppFunction(const CefString& function_name, const CefString& params,
                          int js_callback_id, CefRefPtr<CefBrowser> browser);
  // A page function's answer to CallJsFunction.
  void ExecuteCppCallback(int cpp_callback_id, const CefString& json_string);

  // Any thread. Offers `function` to pages of one browser (or kEveryBrowser) whose origin
  // (scheme://host[:port]) is in `allowed_origins`; pages of other origins get the
  // function-missing answer. False when the name is taken for that browser.
  bool RegisterCppFunction(const std::string& function_name, CppFunction function, int browser_id,
                           std::set<std::string> allowed_origins);
  void UnregisterCppFunction(const std::string& function_name, int browser_id);
  // Calls a function the page registered in `frame_id` (-1: the main frame). The callback runs
  // on thread 0 with the JSON text of the object the page function returned; a function that
  // returns no object never answers.
  bool CallJsFunction(const std::string& function_name, const std::string& json_params,
                      CefRefPtr<CefBrowser> browser, CallJsCallback callback,
                      int64_t frame_id = -1);

 private:
  struct Registered {
    CppFunction function;
    std::set<std::string> allowed_origins;
  };

  std::mutex mutex_;
  int next_cpp_callback_id_ = 0;
  std::map<int, CallJsCallback> cpp_callbacks_;
  std::map<std::pair<std::string, int>, Registered> cpp_functions_;
};

}  // namespace web_comp
