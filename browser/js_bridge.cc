/*
 * Carries calls both ways between page script and native code, pairing each answer with its call
 * by an integer id. A page's call is looked up by name and browser, checked against the allowed
 * origins and posted to the main thread, and its answer returns as a process message. A call into
 * the page stores its callback under an id until ExecuteCppCallback takes it out. One mutex guards
 * both maps and is released before a message is sent or a callback is posted.
 */
#include "browser/js_bridge.h"

#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "browser/runtime/cef_app.h"
#include "browser/runtime/runtime_log.h"

namespace web_comp {
namespace {

// A fresh message for every answer, sent from the runtime thread: a native function may reply
// from any thread, and more than once.
void SendAnswer(CefRefPtr<CefBrowser> browser, int js_callback_id, bool has_error,
                const std::string& json_result) {
  CefPostTask(TID_UI, [browser, js_callback_id, has_error, json_result] {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("ExecuteJsCallback");
    message->GetArgumentList()->SetInt(0, js_callback_id);
    message->GetArgumentList()->SetBool(1, has_error);
    message->GetArgumentList()->SetString(2, json_result);
    browser->SendProcessMessage(PID_RENDERER, message);
  });
}

}  // namespace

bool CefJSBridge::ExecuteCppFunction(const CefString& function_name, const CefString& params,
                                     int js_callback_id, CefRefPtr<CefBrowser> browser) {
  if (!browser) return false;
  const std::string name = function_name.ToString();
  CppFunction function;
  bool origin_refused = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = cpp_functions_.find({name, browser->GetIdentifier()});
    // The shared registration is tried only when this browser has none of its own. If its own
    // entry refuses the origin, the shared one is not consulted.
    if (it == cpp_functions_.end()) it = cpp_functions_.find({name, kEveryBrowser});
    if (it != cpp_functions_.end()) {
      std::string origin = browser->GetCallOrigin(js_callback_id).ToString();
      // The origin must match an entry exactly, so an empty set refuses every page.
      if (it->second.allowed_origins.count(origin)) {
        // Copied under the lock, so a call already posted still runs if the name is unregistered
        // meanwhile.
        function = it->second.function;
      } else {
        origin_refused = true;
      }
    }
  }
  if (!function) {
    if (origin_refused) {
      cef_runtime::RuntimeLog("a page of another origin called a native function; refused");
    }
    // A refused origin gets the same answer as an unknown name; only the log tells them apart.
    SendAnswer(browser, js_callback_id, true, kFunctionMissing);
    return false;
  }
  std::string json_params = params.ToString();
  base::ThreadRegistry::PostTask(kMainThreadId, [function, json_params, js_callback_id, browser] {
    function(json_params, [browser, js_callback_id](bool has_error, const std::string& result) {
      SendAnswer(browser, js_callback_id, has_error, result);
    });
  });
  return true;
}

void CefJSBridge::ExecuteCppCallback(int cpp_callback_id, const CefString& json_string) {
  CallJsCallback callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = cpp_callbacks_.find(cpp_callback_id);
    if (it == cpp_callbacks_.end()) return;
    // Taken out and erased in one locked step, so a second answer with the same id finds nothing
    // and the callback runs at most once.
    callback = std::move(it->second);
    cpp_callbacks_.erase(it);
  }
  if (!callback) return;
  std::string result = json_string.ToString();
  base::ThreadRegistry::PostTask(kMainThreadId, [callback, result] { callback(result); });
}

bool CefJSBridge::RegisterCppFunction(const std::string& function_name, CppFunction function,
                                      int browser_id, std::set<std::string> allowed_origins) {
  if (function_name.empty() || !function) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // emplace keeps an existing entry, so a second registration of the same name and browser returns
  // false and changes nothing. Unregister first to replace one.
  return cpp_functions_
      .emplace(std::make_pair(function_name, browser_id),
               Registered{std::move(function), std::move(allowed_origins)})
      .second;
}

void CefJSBridge::UnregisterCppFunction(const std::string& function_name, int browser_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  cpp_functions_.erase({function_name, browser_id});
}

bool CefJSBridge::CallJsFunction(const std::string& function_name, const std::string& json_params,
                                 CefRefPtr<CefBrowser> browser, CallJsCallback callback,
                                 int64_t frame_id) {
  if (!browser || function_name.empty()) return false;
  int id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = next_cpp_callback_id_;
    if (cpp_callbacks_.count(id)) return false;  // only after the counter wrapped
    next_cpp_callback_id_ = next_cpp_callback_id_ == INT32_MAX ? 0 : next_cpp_callback_id_ + 1;
    // Stored before the message goes out, because the answer may arrive on another thread before
    // the send returns.
    cpp_callbacks_[id] = std::move(callback);
  }
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("CallJsFunction");
  message->GetArgumentList()->SetString(0, function_name);
  message->GetArgumentList()->SetString(1, json_params);
  message->GetArgumentList()->SetInt(2, id);
  message->GetArgumentList()->SetInt(3, static_cast<int>(frame_id < 0 ? -1 : frame_id));
  if (browser->SendProcessMessage(PID_RENDERER, message)) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  // No answer will come for a message that was not sent, so the entry is dropped here and the
  // callback never runs; the caller learns of it from the false result.
  cpp_callbacks_.erase(id);
  return false;
}

}  // namespace web_comp
