#include "browser/runtime/browser_impl.h"

#include <algorithm>
#include <chrono>

#include "browser/runtime/input_mapping.h"
#include "browser/runtime/protocol_client.h"
#include "browser/runtime/runtime_context.h"
#include "browser/runtime/runtime_log.h"

namespace cef_runtime {
namespace {

// Page calls are small JSON texts; anything bigger is not ours.
constexpr std::size_t kMaxBindingPayload = 1u << 20;
constexpr std::size_t kMaxPendingCalls = 4096;
// Where the page's window lies on the shell's screen: anywhere but over the origin (see Create).
constexpr int kPageWindowOrigin = 16;
// A frame of another size than the view's (drawn before the page's window took the view's size)
// is followed by a frame asked for, after this delay, doubled for each try.
constexpr std::chrono::milliseconds kFrameRetryDelay{100};
constexpr int kMaxFrameRetries = 5;
// The page's frames stop this long before their screencast does.
constexpr std::chrono::milliseconds kScreencastRest{1000};
// A page whose drawing signal has been quiet this long after its load is taken to show what it
// shows at rest; a page that goes on drawing is waited for at most this many times as long.
constexpr std::chrono::milliseconds kDrawnAfterLoad{1000};
constexpr int kMaxWaitsAfterLoad = 5;
// The drawing signal's thumbnails fit this square: tiny, so its frame pool costs the shell
// nothing to speak of.
constexpr int kSignalSide = 32;
constexpr uint32_t kMouseButtonFlags =
    EVENTFLAG_LEFT_MOUSE_BUTTON | EVENTFLAG_MIDDLE_MOUSE_BUTTON | EVENTFLAG_RIGHT_MOUSE_BUTTON;

bool IsLoadableUrl(const std::string& url) {
  std::string lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || url == "about:blank";
}

class DialogCallback : public CefJSDialogCallback {
 public:
  DialogCallback(std::weak_ptr<RuntimeContext> runtime, std::string session)
      : runtime_(std::move(runtime)), session_(std::move(session)) {}
  void Continue(bool success, const CefString& user_input) override {
    std::string session = session_;
    std::string text = user_input.ToString();
    std::shared_ptr<RuntimeContext> runtime = runtime_.lock();
    if (!runtime) return;
    RuntimeContext* raw = runtime.get();
    raw->client().PostTask([raw, session, success, text] {
      Json::Value p;
      p["accept"] = success;
      p["promptText"] = text;
      raw->client().SendCommand("Page.handleJavaScriptDialog", p, session, nullptr);
    });
  }

 private:
  std::weak_ptr<RuntimeContext> runtime_;
  std::string session_;
  IMPLEMENT_REFCOUNTING(DialogCallback);
};

class EmptyMenuModel : public CefMenuModel {
 public:
  int GetCount() override { return 0; }
  bool Clear() override { return true; }
  IMPLEMENT_REFCOUNTING(EmptyMenuModel);
};

}  // namespace

BrowserImpl::BrowserImpl(RuntimeContext* runtime, std::weak_ptr<RuntimeContext> weak_runtime,
                         int id, CefRefPtr<CefClient> client, const CefWindowInfo& window_info)
    : runtime_(runtime),
      weak_runtime_(std::move(weak_runtime)),
      id_(id),
      client_(std::move(client)),
      window_info_(window_info) {
  main_frame_ = new FrameImpl(this, "", runtime_->NextFrameIdentifier(), true);
}

bool BrowserImpl::PostToRuntime(std::function<void()> task) {
  CefRefPtr<BrowserImpl> self = this;
  std::shared_ptr<RuntimeContext> runtime = weak_runtime_.lock();
  if (!runtime) return false;  // the runtime has ended: nothing more reaches the browser
  return runtime->client().PostTask([self, task = std::move(task)] {
    if (!self->closed_) task();
  });
}

void BrowserImpl::Send(const std::string& method, Json::Value params,
                       std::function<void(const CommandResult&)> done) {
  runtime_->client().SendCommand(method, std::move(params), session_id_, std::move(done));
}

bool BrowserImpl::IsSame(CefRefPtr<CefBrowser> that) {
  return that && that->GetIdentifier() == id_;
}

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() {
  std::lock_guard<std::mutex> lock(frames_mutex_);
  return main_frame_;
}

CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64_t identifier) {
  std::lock_guard<std::mutex> lock(frames_mutex_);
  if (main_frame_ && main_frame_->GetIdentifier() == identifier) return main_frame_;
  for (auto& [devtools_id, frame] : frames_) {
    if (frame->GetIdentifier() == identifier) return frame;
  }
  return nullptr;
}

CefRefPtr<FrameImpl> BrowserImpl::FrameFor(const std::string& devtools_frame_id) {
  std::lock_guard<std::mutex> lock(frames_mutex_);
  if (devtools_frame_id.empty() || devtools_frame_id == main_frame_id_) return main_frame_;
  auto it = frames_.find(devtools_frame_id);
  if (it != frames_.end()) return it->second;
  CefRefPtr<FrameImpl> frame =
      new FrameImpl(this, devtools_frame_id, runtime_->NextFrameIdentifier(), false);
  frames_[devtools_frame_id] = frame;
  return frame;
}

// --- creation and closing ---------------------------------------------------------------

void BrowserImpl::Create(const std::string& url) {
  CefRefPtr<BrowserImpl> self = this;
  runtime_->AddBrowser(self);
  address_ = url;
  Json::Value create;
  create["url"] = "about:blank";
  // The shell believes the pointer rests at the screen's origin until told otherwise, and moves
  // it there over whatever window lies beneath whenever a window appears or changes: a window at
  // the origin would see a pointer at its top-left corner that the player never moved there. Ours
  // lies clear of it, so the page sees only the pointer the control reports.
  create["left"] = kPageWindowOrigin;
  create["top"] = kPageWindowOrigin;
  // The page's window is made at the view's size: emulated metrics on a window of another size
  // cost the GPU process two more view-sized surfaces for as long as the page lives.
  const CefRect size = ViewSize();
  if (size.width > 0 && size.height > 0) {
    create["width"] = size.width;
    create["height"] = size.height;
    window_width_ = size.width;
    window_height_ = size.height;
  }
  runtime_->client().SendCommand(
      "Target.createTarget", create, "", [self, url](const CommandResult& r) {
        if (!r.ok || !r.result["targetId"].isString()) {
          // Closed already: its browser was lost, and the runtime has taken care of the page.
          if (self->closed_) return;
          RuntimeLog("browser creation failed: %s", r.error.c_str());
          self->FinishClose();
          return;
        }
        if (self->closed_) {
          // Closed while its page was being made (it has let go of its client): the page goes too.
          Json::Value close;
          close["targetId"] = r.result["targetId"].asString();
          self->runtime_->client().SendCommand("Target.closeTarget", close, "", nullptr);
          return;
        }
        self->target_id_ = r.result["targetId"].asString();
        self->main_frame_id_ = self->target_id_;
        self->main_frame_->SetDevToolsId(self->target_id_);
        Json::Value attach;
        attach["targetId"] = self->target_id_;
        attach["flatten"] = true;
        self->runtime_->client().SendCommand(
            "Target.attachToTarget", attach, "", [self, url](const CommandResult& a) {
              if (self->closed_) return;
              if (!a.ok || !a.result["sessionId"].isString()) {
                RuntimeLog("cannot attach to a new page: %s", a.error.c_str());
                self->FinishClose();
                return;
              }
              self->session_id_ = a.result["sessionId"].asString();
              self->runtime_->RegisterSession(self->session_id_, self);
              self->pending_url_ = url;
              // The set-up goes out in order; the session answers in order, so the last reply
              // means the page is ready.
              self->Send("Page.enable", Json::Value());
              self->Send("Runtime.enable", Json::Value());
              self->Send("Network.enable", Json::Value());
              self->ApplyViewSize(false);
              if (self->window_info_.transparent_painting_enabled) {
                Json::Value bg;
                bg["color"]["r"] = 0;
                bg["color"]["g"] = 0;
                bg["color"]["b"] = 0;
                bg["color"]["a"] = 0;
                self->Send("Emulation.setDefaultBackgroundColorOverride", bg);
              }
              Json::Value focus;
              focus["enabled"] = true;
              self->Send("Emulation.setFocusEmulationEnabled", focus);
              Json::Value script;
              script["source"] = self->runtime_->bridge_script();
              self->Send("Page.addScriptToEvaluateOnNewDocument", script);
              Json::Value binding;
              binding["name"] = self->runtime_->binding_name();
              self->Send("Runtime.addBinding", binding);
              self->StartScreencast();
              self->AttachSignal();
              self->Send("Runtime.runIfWaitingForDebugger", Json::Value(),
                         [self](const CommandResult&) {
                           if (self->closed_) return;
                           self->created_ = true;
                           if (auto life = self->client_->GetLifeSpanHandler()) {
                             life->OnAfterCreated(self);
                           }
                           std::string first = std::move(self->pending_url_);
                           if (!first.empty() && !self->closed_) {
                             self->LoadUrlInFrame(self->main_frame_id_, first);
                           }
                         });
            });
      });
}

void BrowserImpl::CloseBrowser(bool /*force_close*/) {
  CefRefPtr<BrowserImpl> self = this;
  PostToRuntime([self] {
    if (self->closing_) return;
    self->closing_ = true;
    if (self->target_id_.empty()) {
      self->FinishClose();
      return;
    }
    Json::Value close;
    close["targetId"] = self->target_id_;
    self->runtime_->client().SendCommand("Target.closeTarget", close, "",
                                         [self](const CommandResult& r) {
                                           if (!r.ok) self->FinishClose();
                                         });
  });
}

void BrowserImpl::HandleTargetDestroyed() { FinishClose(); }

void BrowserImpl::FinishClose() {
  if (closed_) return;
  closed_ = true;
  loading_.store(false);
  CefRefPtr<BrowserImpl> self = this;
  runtime_->ForgetBrowser(this);
  // The client's last use: everything later on this thread checks closed_ first.
  CefRefPtr<CefClient> client = std::move(client_);
  if (created_) {
    if (auto life = client->GetLifeSpanHandler()) life->OnBeforeClose(self);
  }
  {
    std::lock_guard<std::mutex> lock(calls_mutex_);
    pending_calls_.clear();
    contexts_.clear();
  }
  // Frames point back at their browser; breaking that lets both go.
  std::lock_guard<std::mutex> lock(frames_mutex_);
  main_frame_->Detach();
  for (auto& [id, frame] : frames_) frame->Detach();
}

void BrowserImpl::HandleTargetCrashed(const std::string& status) {
  if (closed_) return;
  cef_termination_status_t ts = status == "killed"    ? TS_PROCESS_WAS_KILLED
                                : status == "crashed" ? TS_PROCESS_CRASHED
                                                      : TS_ABNORMAL_TERMINATION;
  loading_.store(false);
  if (auto request = client_->GetRequestHandler()) request->OnRenderProcessTerminated(this, ts);
}

void BrowserImpl::HandleTitle(const std::string& title) {
  if (closed_ || title == last_title_) return;
  last_title_ = title;
  if (auto display = client_->GetDisplayHandler()) display->OnTitleChange(this, title);
}

// --- navigation ------------------------------------------------------------------------

void BrowserImpl::LoadUrlInFrame(const std::string& frame_id, const std::string& url) {
  CefRefPtr<FrameImpl> frame = FrameFor(frame_id);
  if (!IsLoadableUrl(url)) {
    // Server texts and page links can carry any scheme; only the web is shown here.
    RuntimeLog("refusing to load an address with a disallowed scheme");
    CefRefPtr<BrowserImpl> self = this;
    Report([self, frame, url] {
      if (auto load = self->client_->GetLoadHandler()) {
        load->OnLoadError(self, frame, ERR_DISALLOWED_URL_SCHEME, "net::ERR_DISALLOWED_URL_SCHEME",
                          url);
      }
    });
    return;
  }
  if (frame->IsMain()) address_ = url;
  Json::Value p;
  p["url"] = url;
  if (!frame_id.empty()) p["frameId"] = frame_id;
  CefRefPtr<BrowserImpl> self = this;
  Send("Page.navigate", p, [self, frame, url](const CommandResult& r) {
    if (r.ok || self->closed_) return;
    std::string text = r.error;
    self->Report([self, frame, url, text] {
      if (auto load = self->client_->GetLoadHandler()) {
        load->OnLoadError(self, frame, ERR_INVALID_URL, text, url);
      }
    });
  });
}

void BrowserImpl::EvaluateInPage(const std::string& expression) {
  Json::Value p;
  p["expression"] = expression;
  Send("Runtime.evaluate", p);
}

void BrowserImpl::Reload() {
  PostToRuntime([this] { Send("Page.reload", Json::Value()); });
}

void BrowserImpl::QueueReport(std::function<void(std::function<void()> done)> job) {
  reports_.push_back(std::move(job));
  RunReports();
}

void BrowserImpl::RunReports() {
  while (!report_busy_ && !reports_.empty()) {
    auto job = std::move(reports_.front());
    reports_.pop_front();
    report_busy_ = true;
    CefRefPtr<BrowserImpl> self = this;
    auto returned = std::make_shared<bool>(false);
    job([self, returned] {
      self->report_busy_ = false;
      if (*returned) self->RunReports();  // finished later, from a reply
    });
    *returned = true;
  }
}

void BrowserImpl::Report(std::function<void()> report) {
  CefRefPtr<BrowserImpl> self = this;
  QueueReport([self, report = std::move(report)](const std::function<void()>& done) {
    if (!self->closed_) report();
    done();
  });
}

void BrowserImpl::ReportLoadingState(bool loading) {
  loading_.store(loading);
  CefRefPtr<BrowserImpl> self = this;
  QueueReport([self, loading](const std::function<void()>& done) {
    self->Send(
        "Page.getNavigationHistory", Json::Value(), [self, loading, done](const CommandResult& r) {
          int index = r.result["currentIndex"].isInt() ? r.result["currentIndex"].asInt() : 0;
          int count =
              r.result["entries"].isArray() ? static_cast<int>(r.result["entries"].size()) : 0;
          auto load = self->closed_ ? nullptr : self->client_->GetLoadHandler();
          if (load) load->OnLoadingStateChange(self, loading, index > 0, index + 1 < count);
          done();
        });
  });
}

// --- events ----------------------------------------------------------------------------

void BrowserImpl::HandleEvent(const std::string& method, const Json::Value& params) {
  if (closed_) return;
  CefRefPtr<CefLoadHandler> load = client_->GetLoadHandler();
  if (method == "Page.screencastFrame") {
    OnScreencastFrame(params);
  } else if (method == "Runtime.bindingCalled") {
    OnBindingCalled(params);
  } else if (method == "Page.frameStartedLoading") {
    if (params["frameId"].asString() == main_frame_id_) ReportLoadingState(true);
  } else if (method == "Page.frameStoppedLoading") {
    if (params["frameId"].asString() == main_frame_id_) ReportLoadingState(false);
  } else if (method == "Network.requestWillBeSent") {
    if (params["type"].asString() == "Document" && params["frameId"].asString() == main_frame_id_) {
      if (document_requests_.size() > 64) document_requests_.clear();
      document_requests_[params["requestId"].asString()] = params["request"]["url"].asString();
    }
  } else if (method == "Network.responseReceived") {
    if (document_requests_.count(params["requestId"].asString()) &&
        params["response"]["status"].isNumeric()) {
      last_status_ = params["response"]["status"].asInt();
    }
  } else if (method == "Network.loadingFailed") {
    auto it = document_requests_.find(params["requestId"].asString());
    if (it == document_requests_.end()) return;
    std::string url = it->second;
    document_requests_.erase(it);
    std::string text = params["errorText"].asString();
    CefRefPtr<BrowserImpl> self = this;
    if (load) {
      Report([self, load, text, url] {
        load->OnLoadError(self, self->main_frame_, ErrorCodeFromText(text), text, url);
      });
    }
  } else if (method == "Page.frameNavigated") {
    const Json::Value& frame = params["frame"];
    if (frame.isMember("parentId")) return;  // only the main frame is reported
    main_frame_id_ = frame["id"].asString();
    main_frame_->SetDevToolsId(main_frame_id_);
    // Chromium's own error page: the failure was reported; no start or end for it.
    showing_error_page_ = frame.isMember("unreachableUrl");
    if (showing_error_page_) return;
    std::string url = frame["url"].asString() + frame["urlFragment"].asString();
    main_frame_->SetUrl(url);
    address_ = url;
    CefRefPtr<BrowserImpl> self = this;
    Report([self, load, url] {
      if (auto display = self->client_->GetDisplayHandler()) {
        display->OnAddressChange(self, self->main_frame_, url);
      }
      if (load) load->OnLoadStart(self, self->main_frame_);
    });
  } else if (method == "Page.navigatedWithinDocument") {
    if (params["frameId"].asString() != main_frame_id_) return;
    std::string url = params["url"].asString();
    main_frame_->SetUrl(url);
    address_ = url;
    CefRefPtr<BrowserImpl> self = this;
    Report([self, url] {
      if (auto display = self->client_->GetDisplayHandler()) {
        display->OnAddressChange(self, self->main_frame_, url);
      }
    });
  } else if (method == "Page.loadEventFired") {
    // A drawing no frame carries stays unseen once the page rests, and the view would show what
    // was there before the load for good (the shell drops frames while earlier ones wait for
    // their answer, and a load may move the page into a process of its own). So each load's end
    // is followed by one frame asked for, once the page has stopped drawing.
    ScheduleFrameAfterLoad(++loads_ended_, 0);
    if (showing_error_page_) return;
    int status = last_status_ ? last_status_ : 200;
    last_status_ = 0;
    CefRefPtr<BrowserImpl> self = this;
    if (load) Report([self, load, status] { load->OnLoadEnd(self, self->main_frame_, status); });
  } else if (method == "Page.javascriptDialogOpening") {
    OnDialog(params);
  } else if (method == "Page.windowOpen") {
    OnWindowOpen(params);
  } else if (method == "Runtime.executionContextCreated") {
    const Json::Value& context = params["context"];
    if (!context["id"].isInt()) return;
    ContextInfo info;
    info.origin = context["origin"].asString();
    info.frame_id = context["auxData"]["frameId"].asString();
    info.is_default = context["auxData"]["isDefault"].asBool();
    std::lock_guard<std::mutex> lock(calls_mutex_);
    contexts_[context["id"].asInt()] = info;
  } else if (method == "Runtime.executionContextDestroyed") {
    int id = params["executionContextId"].asInt();
    std::lock_guard<std::mutex> lock(calls_mutex_);
    contexts_.erase(id);
    for (auto it = pending_calls_.begin(); it != pending_calls_.end();) {
      it = it->second.context_id == id ? pending_calls_.erase(it) : std::next(it);
    }
  } else if (method == "Runtime.executionContextsCleared") {
    std::lock_guard<std::mutex> lock(calls_mutex_);
    contexts_.clear();
    pending_calls_.clear();
  } else if (method == "Inspector.targetCrashed") {
    HandleTargetCrashed("crashed");
  } else if (method == "Page.fileChooserOpened") {
    // No chooser exists here; the page's input simply stays empty.
  }
}

void BrowserImpl::OnDialog(const Json::Value& params) {
  static const std::map<std::string, cef_jsdialog_type_t> kTypes = {
      {"alert", JSDIALOGTYPE_ALERT},
      {"confirm", JSDIALOGTYPE_CONFIRM},
      {"prompt", JSDIALOGTYPE_PROMPT},
      {"beforeunload", JSDIALOGTYPE_CONFIRM}};
  auto type = kTypes.find(params["type"].asString());
  bool suppress = false;
  bool handled = false;
  if (auto dialogs = client_->GetJSDialogHandler()) {
    CefRefPtr<CefJSDialogCallback> callback = new DialogCallback(weak_runtime_, session_id_);
    handled = dialogs->OnJSDialog(
        this, params["url"].asString(), type == kTypes.end() ? JSDIALOGTYPE_ALERT : type->second,
        params["message"].asString(), params["defaultPrompt"].asString(), callback, suppress);
  }
  if (!handled) {
    Json::Value p;
    p["accept"] = false;
    Send("Page.handleJavaScriptDialog", p);
  }
}

void BrowserImpl::OnWindowOpen(const Json::Value& params) {
  // The pop-up's own target is held before it loads and closed by the runtime; here the page's
  // client is asked what it wants with the address.
  auto life = client_->GetLifeSpanHandler();
  if (!life) return;
  bool has_features = params["windowFeatures"].isArray() && params["windowFeatures"].size() > 0;
  CefPopupFeatures features;
  CefWindowInfo info;
  CefRefPtr<CefClient> client = client_;
  CefBrowserSettings settings;
  bool no_javascript_access = false;
  life->OnBeforePopup(this, main_frame_, params["url"].asString(), params["windowName"].asString(),
                      has_features ? WOD_NEW_POPUP : WOD_NEW_FOREGROUND_TAB,
                      params["userGesture"].asBool(), features, info, client, settings,
                      &no_javascript_access);
}

void BrowserImpl::OnBindingCalled(const Json::Value& params) {
  if (params["name"].asString() != runtime_->binding_name()) return;
  const Json::Value& payload_value = params["payload"];
  if (!payload_value.isString() || payload_value.asString().size() > kMaxBindingPayload ||
      !params["executionContextId"].isInt()) {
    RuntimeLog("dropping an oversized or malformed page call");
    return;
  }
  int context_id = params["executionContextId"].asInt();
  Json::Value message;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::string& payload = payload_value.asString();
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(payload.data(), payload.data() + payload.size(), &message, &errors) ||
      !message.isObject() || !message["t"].isString()) {
    RuntimeLog("dropping a malformed page call");
    return;
  }
  const std::string type = message["t"].asString();
  if (type == "call") {
    if (!message["name"].isString() || !message["params"].isString() || !message["id"].isInt()) {
      RuntimeLog("dropping a page call with wrong field types");
      return;
    }
    int call_id;
    {
      std::lock_guard<std::mutex> lock(calls_mutex_);
      if (pending_calls_.size() >= kMaxPendingCalls || pending_calls_.count(next_call_id_)) {
        RuntimeLog("too many page calls waiting; dropping one");
        return;
      }
      call_id = next_call_id_;
      next_call_id_ = next_call_id_ == INT32_MAX ? 0 : next_call_id_ + 1;
      pending_calls_[call_id] = PendingCall{context_id, message["id"].asInt()};
    }
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("CallCppFunction");
    m->GetArgumentList()->SetString(0, message["name"].asString());
    m->GetArgumentList()->SetString(1, message["params"].asString());
    m->GetArgumentList()->SetInt(2, call_id);
    DeliverMessage(m);
  } else if (type == "answer") {
    if (!message["result"].isString() || !message["id"].isInt()) return;
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("ExecuteCppCallback");
    m->GetArgumentList()->SetString(0, message["result"].asString());
    m->GetArgumentList()->SetInt(1, message["id"].asInt());
    DeliverMessage(m);
  } else if (type == "cursor") {
    if (!message["value"].isString()) return;
    cef_cursor_type_t cursor = CursorFromCss(message["value"].asString());
    if (auto render = client_->GetRenderHandler()) render->OnCursorChange(this, cursor, cursor);
  } else if (type == "focus") {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("FocusedNodeChanged");
    m->GetArgumentList()->SetBool(0, message["editable"].asBool());
    DeliverMessage(m);
  }
}

void BrowserImpl::DeliverMessage(CefRefPtr<CefProcessMessage> message) {
  client_->OnProcessMessageReceived(this, PID_RENDERER, message);
}

CefString BrowserImpl::GetCallOrigin(int call_id) {
  std::lock_guard<std::mutex> lock(calls_mutex_);
  auto call = pending_calls_.find(call_id);
  if (call == pending_calls_.end()) return CefString();
  auto context = contexts_.find(call->second.context_id);
  return context == contexts_.end() ? CefString() : CefString(context->second.origin);
}

int BrowserImpl::DefaultContextOf(const std::string& frame_id) const {
  for (const auto& [id, info] : contexts_) {
    if (info.is_default && info.frame_id == frame_id) return id;
  }
  return -1;
}

bool BrowserImpl::SendProcessMessage(cef_process_id_t target,
                                     CefRefPtr<CefProcessMessage> message) {
  if (target != PID_RENDERER || !message) return false;
  // A copy per send: the caller may reuse or resend its message from any thread.
  CefRefPtr<CefProcessMessage> copy = message->Copy();
  std::string name = copy->GetName().ToString();
  if (name != "ExecuteJsCallback" && name != "CallJsFunction") return false;
  return PostToRuntime([this, copy, name] {
    CefRefPtr<CefListValue> args = copy->GetArgumentList();
    if (name == "ExecuteJsCallback") {
      PendingCall call;
      {
        std::lock_guard<std::mutex> lock(calls_mutex_);
        auto it = pending_calls_.find(args->GetInt(0));
        if (it == pending_calls_.end()) return;  // answered already, or its page is gone
        call = it->second;
        pending_calls_.erase(it);
      }
      CallPage(call.context_id, "answer", call.page_id, args->GetBool(1),
               args->GetString(2).ToString());
    } else {
      int64_t frame_identifier = args->GetInt(3);
      std::string frame_id = main_frame_id_;
      if (frame_identifier >= 0) {
        CefRefPtr<CefFrame> frame = GetFrame(frame_identifier);
        if (!frame) return;
        frame_id = static_cast<FrameImpl*>(frame.get())->devtools_id();
      }
      int context;
      {
        std::lock_guard<std::mutex> lock(calls_mutex_);
        context = DefaultContextOf(frame_id);
      }
      if (context < 0) return;
      CallPage(context, "call", args->GetInt(2), args->GetString(0).ToString(),
               args->GetString(1).ToString());
    }
  });
}

void BrowserImpl::CallPage(int context_id, const char* kind, int id, Json::Value a, Json::Value b,
                           std::function<void()> done) {
  Json::Value p;
  p["executionContextId"] = context_id;
  p["functionDeclaration"] = "function (kind, id, a, b) { var r = globalThis['" +
                             runtime_->binding_name() + "_r']; if (r) r(kind, id, a, b); }";
  Json::Value args(Json::arrayValue);
  for (const Json::Value& value :
       {Json::Value(kind), Json::Value(id), std::move(a), std::move(b)}) {
    Json::Value arg;
    arg["value"] = value;
    args.append(arg);
  }
  p["arguments"] = args;
  Send("Runtime.callFunctionOn", p, [done = std::move(done)](const CommandResult& r) {
    if (!r.ok) RuntimeLog("page answer dropped: %s", r.error.c_str());
    if (done) done();
  });
}

// --- painting --------------------------------------------------------------------------

CefRect BrowserImpl::ViewSize() {
  CefRect rect;
  auto render = client_ ? client_->GetRenderHandler() : nullptr;
  if (!render || !render->GetViewRect(this, rect)) rect = CefRect();
  return CefRect(0, 0, std::clamp(rect.width, 0, kMaxFrameSide),
                 std::clamp(rect.height, 0, kMaxFrameSide));
}

void BrowserImpl::ApplyViewSize(bool restart_screencast) {
  const CefRect size = ViewSize();
  const int width = size.width;
  const int height = size.height;
  if (width == view_width_ && height == view_height_ && restart_screencast) return;
  view_width_ = width;
  view_height_ = height;
  frame_retries_ = 0;  // frames of the old size are to be expected again, for a while
  if (width > 0 && height > 0 && (width != window_width_ || height != window_height_)) {
    ResizeWindow(width, height);
  }
  if (restart_screencast && screencasting_) {
    StopScreencast();
    StartScreencast();
  }
}

void BrowserImpl::ResizeWindow(int width, int height) {
  window_width_ = width;
  window_height_ = height;
  CefRefPtr<BrowserImpl> self = this;
  auto set_bounds = [self, width, height] {
    Json::Value bounds;
    bounds["windowId"] = self->window_id_;
    bounds["bounds"]["width"] = width;
    bounds["bounds"]["height"] = height;
    self->runtime_->client().SendCommand(
        "Browser.setWindowBounds", bounds, "", [self, width, height](const CommandResult& r) {
          if (r.ok || self->closed_) return;
          // A shell whose windows cannot be sized still shows the page at the view's size.
          RuntimeLog("cannot size the page's window (%s); emulating its size", r.error.c_str());
          Json::Value metrics;
          metrics["width"] = width;
          metrics["height"] = height;
          metrics["deviceScaleFactor"] = 1;
          metrics["mobile"] = false;
          self->Send("Emulation.setDeviceMetricsOverride", metrics);
        });
  };
  if (!window_id_.isNull()) {
    set_bounds();
    return;
  }
  Json::Value target;
  target["targetId"] = target_id_;
  runtime_->client().SendCommand("Browser.getWindowForTarget", target, "",
                                 [self, set_bounds](const CommandResult& r) {
                                   if (self->closed_) return;
                                   if (r.ok && r.result["windowId"].isInt()) {
                                     self->window_id_ = r.result["windowId"];
                                   }
                                   set_bounds();
                                 });
}

void BrowserImpl::StartScreencast() {
  if (hidden_ || screencasting_) return;
  screencasting_ = true;
  drawn_since_start_ = false;
  Json::Value p;
  p["format"] = "png";
  p["everyNthFrame"] = 1;
  if (view_width_ > 0 && view_height_ > 0) {
    p["maxWidth"] = view_width_;
    p["maxHeight"] = view_height_;
  }
  Send("Page.startScreencast", p);
}

void BrowserImpl::StopScreencast() {
  if (!screencasting_) return;
  screencasting_ = false;
  Send("Page.stopScreencast", Json::Value());
}

void BrowserImpl::AttachSignal() {
  CefRefPtr<BrowserImpl> self = this;
  Json::Value attach;
  attach["targetId"] = target_id_;
  attach["flatten"] = true;
  runtime_->client().SendCommand(
      "Target.attachToTarget", attach, "", [self](const CommandResult& r) {
        // Closed meanwhile: the session ends with its target.
        if (self->closed_) return;
        if (!r.ok || !r.result["sessionId"].isString()) {
          RuntimeLog("no drawing signal for the page (%s): its frames are sent all along",
                     r.error.c_str());
          return;
        }
        self->signal_session_id_ = r.result["sessionId"].asString();
        self->runtime_->RegisterSession(self->signal_session_id_, self);
        self->StartSignal();
      });
}

void BrowserImpl::StartSignal() {
  if (hidden_ || signalling_ || signal_session_id_.empty()) return;
  signalling_ = true;
  Json::Value p;
  p["format"] = "png";
  p["everyNthFrame"] = 1;
  p["maxWidth"] = kSignalSide;
  p["maxHeight"] = kSignalSide;
  runtime_->client().SendCommand("Page.startScreencast", p, signal_session_id_, nullptr);
  // Started only now: whatever the page drew before is not known to be in a frame.
  if (screencasting_) {
    drawn_since_start_ = true;
  } else {
    StartScreencast();
  }
}

void BrowserImpl::StopSignal() {
  if (!signalling_) return;
  signalling_ = false;
  runtime_->client().SendCommand("Page.stopScreencast", Json::Value(), signal_session_id_, nullptr);
}

void BrowserImpl::HandleSignalEvent(const std::string& method, const Json::Value& params) {
  if (closed_ || method != "Page.screencastFrame") return;
  if (!params["sessionId"].isInt()) {
    RuntimeLog("dropping a malformed drawing signal");
    return;
  }
  // Answered at once, unlike the frames: the shell holds its next ones back while they wait, and
  // a drawing nobody hears of would leave the view stale for good.
  Json::Value ack;
  ack["sessionId"] = params["sessionId"].asInt();
  runtime_->client().SendCommand("Page.screencastFrameAck", ack, signal_session_id_, nullptr);
  ++signal_frames_;
  if (hidden_ || !signalling_) return;
  if (screencasting_) {
    drawn_since_start_ = true;
  } else {
    StartScreencast();  // its first frame shows the page as it is now
  }
}

void BrowserImpl::HandleSignalLost() {
  signal_session_id_.clear();
  signalling_ = false;
  if (!closing_ && !closed_) StartScreencast();
}

void BrowserImpl::ScheduleScreencastRest() {
  if (signal_session_id_.empty()) return;
  CefRefPtr<BrowserImpl> self = this;
  runtime_->client().PostDelayedTask(kScreencastRest, [self, seen = screencast_frames_] {
    if (self->closed_ || !self->screencasting_ || !self->signalling_ ||
        self->screencast_frames_ != seen) {
      return;
    }
    self->StopScreencast();
    // The screencast may skip a drawing while its last frame waits for an answer: if the page
    // drew during the run, one more frame shows where it ended.
    if (self->drawn_since_start_) self->StartScreencast();
  });
}

void BrowserImpl::OnScreencastFrame(const Json::Value& params) {
  if (!params["data"].isString() || !params["sessionId"].isInt()) {
    RuntimeLog("dropping a malformed page frame");
    return;
  }
  CefRefPtr<BrowserImpl> self = this;
  RuntimeContext* runtime = runtime_;
  const int frame_number = params["sessionId"].asInt();
  ++screencast_frames_;
  // The screencast's PNGs carry premultiplied colour.
  SubmitFrame(params["data"].asString(), true, view_width_, view_height_,
              [self, runtime, frame_number] {
                runtime->client().PostTask([self, frame_number] {
                  if (self->closed_) return;
                  Json::Value ack;
                  ack["sessionId"] = frame_number;
                  self->Send("Page.screencastFrameAck", ack);
                  self->ScheduleScreencastRest();
                });
              });
}

void BrowserImpl::SubmitFrame(std::string base64_png, bool premultiplied, int width, int height,
                              std::function<void()> ack) {
  CefRefPtr<BrowserImpl> self = this;
  RuntimeContext* runtime = runtime_;
  FrameDecoder::Job job;
  job.base64_png = std::move(base64_png);
  job.expected_width = width;
  job.expected_height = height;
  job.premultiplied_source = premultiplied;
  job.previous = decoded_frames_;
  job.deliver = [self, runtime](const PaintFramePtr& frame) {
    runtime->client().PostTask([self, frame] {
      if (self->closed_ || self->hidden_) return;
      self->frame_owed_ = false;
      self->frame_retries_ = 0;
      if (auto render = self->client_->GetRenderHandler()) {
        render->OnPaintFrame(self, PET_VIEW, {CefRect(0, 0, frame->width, frame->height)}, frame);
      }
    });
  };
  job.misfit = [self, runtime] { runtime->client().PostTask([self] { self->OnMisfitFrame(); }); };
  job.ack = std::move(ack);
  runtime_->decoder().Submit(std::move(job));
}

void BrowserImpl::OnMisfitFrame() {
  if (closed_ || hidden_) return;
  frame_owed_ = true;
  if (frame_retry_pending_) return;
  if (frame_retries_ >= kMaxFrameRetries) {
    if (frame_retries_++ == kMaxFrameRetries) {
      RuntimeLog("the page drew no frame of the view's %dx%d size after %d tries", view_width_,
                 view_height_, kMaxFrameRetries);
    }
    return;
  }
  // The shell draws nothing more for a page at rest: the frame it owes the view is asked for,
  // after the screencast has had time to send it by itself.
  const auto delay = kFrameRetryDelay * (1 << frame_retries_);
  ++frame_retries_;
  frame_retry_pending_ = true;
  CefRefPtr<BrowserImpl> self = this;
  runtime_->client().PostDelayedTask(delay, [self] {
    self->frame_retry_pending_ = false;
    if (self->closed_ || self->hidden_ || !self->frame_owed_) return;
    self->CaptureFrame();
  });
}

void BrowserImpl::ScheduleFrameAfterLoad(uint64_t load, int waits) {
  CefRefPtr<BrowserImpl> self = this;
  runtime_->client().PostDelayedTask(
      kDrawnAfterLoad, [self, load, waits, signals = signal_frames_] {
        if (self->closed_ || self->hidden_ || load != self->loads_ended_) return;
        if (self->signal_frames_ != signals && waits + 1 < kMaxWaitsAfterLoad) {
          self->ScheduleFrameAfterLoad(load, waits + 1);
          return;
        }
        self->CaptureFrame();
      });
}

void BrowserImpl::CaptureFrame() {
  CefRefPtr<BrowserImpl> self = this;
  const int width = view_width_;
  const int height = view_height_;
  Json::Value p;
  p["format"] = "png";
  Send("Page.captureScreenshot", p, [self, width, height](const CommandResult& r) {
    if (self->closed_ || !r.ok || !r.result["data"].isString()) return;
    // Screenshots carry straight alpha.
    self->SubmitFrame(r.result["data"].asString(), false, width, height, nullptr);
  });
}

void BrowserImpl::WasResized() {
  PostToRuntime([this] { ApplyViewSize(true); });
}

void BrowserImpl::WasHidden(bool hidden) {
  PostToRuntime([this, hidden] {
    hidden_ = hidden;
    if (hidden) {
      StopScreencast();
      StopSignal();
    } else {
      StartScreencast();
      StartSignal();
    }
  });
}

void BrowserImpl::Invalidate(cef_paint_element_type_t type) {
  if (type != PET_VIEW) return;
  PostToRuntime([this] { CaptureFrame(); });
}

// --- input -----------------------------------------------------------------------------

void BrowserImpl::DispatchMouse(const char* type, int x, int y, uint32_t flags, const char* button,
                                int click_count, double delta_x, double delta_y) {
  Json::Value p;
  p["type"] = type;
  p["x"] = x;
  p["y"] = y;
  p["modifiers"] = ModifiersFromFlags(flags);
  p["buttons"] = ButtonsFromFlags(flags);
  p["button"] = button;
  p["clickCount"] = click_count;
  if (std::string(type) == "mouseWheel") {
    p["deltaX"] = delta_x;
    p["deltaY"] = delta_y;
  }
  SendInput("Input.dispatchMouseEvent", std::move(p));
}

void BrowserImpl::SendInput(const char* method, Json::Value params) {
  if (input_held_) {
    held_input_.emplace_back(method, std::move(params));
    return;
  }
  ++input_in_flight_;
  CefRefPtr<BrowserImpl> self = this;
  Send(method, std::move(params), [self](const CommandResult&) {
    if (--self->input_in_flight_ > 0) return;
    std::vector<std::function<void()>> waiters = std::move(self->input_idle_waiters_);
    self->input_idle_waiters_.clear();
    for (auto& waiter : waiters) waiter();
  });
}

void BrowserImpl::SendMouseMoveEvent(const CefMouseEvent& event, bool mouse_leave) {
  PostToRuntime([this, event, mouse_leave] {
    // Leaving the view: a move to a point outside it, so hover styles end. Sent whenever asked,
    // whatever the runtime last saw: only the caller knows where the pointer is.
    int x = mouse_leave ? -1 : event.x;
    int y = mouse_leave ? -1 : event.y;
    if (!mouse_leave) {
      last_x_ = event.x;
      last_y_ = event.y;
    }
    // The page sees only the buttons whose press it saw: a button still held after the capture
    // was lost must not drag on.
    uint32_t flags = (event.modifiers & ~kMouseButtonFlags) | held_buttons_;
    const char* button = (flags & EVENTFLAG_LEFT_MOUSE_BUTTON)     ? "left"
                         : (flags & EVENTFLAG_RIGHT_MOUSE_BUTTON)  ? "right"
                         : (flags & EVENTFLAG_MIDDLE_MOUSE_BUTTON) ? "middle"
                                                                   : "none";
    DispatchMouse("mouseMoved", x, y, flags, button, 0);
  });
}

void BrowserImpl::SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type,
                                      bool mouse_up, int click_count) {
  if (type != MBT_LEFT && type != MBT_MIDDLE && type != MBT_RIGHT) return;
  PostToRuntime([this, event, type, mouse_up, click_count] {
    uint32_t bit = MouseButtonFlag(type);
    uint32_t flags = event.modifiers;
    int count = std::max(1, click_count);
    if (mouse_up) {
      // A release completes its own press: callers report a release with a count of 1 even
      // after a double-click press, and the page sees a double click only when the release
      // carries the press's count.
      if (held_buttons_ & bit) count = press_click_counts_[type];
      held_buttons_ &= ~bit;
      flags &= ~bit;
    } else {
      held_buttons_ |= bit;
      press_click_counts_[type] = count;
      flags |= bit;
    }
    last_x_ = event.x;
    last_y_ = event.y;
    DispatchMouse(mouse_up ? "mouseReleased" : "mousePressed", event.x, event.y, flags,
                  ButtonName(type), count);
  });
}

void BrowserImpl::SendMouseWheelEvent(const CefMouseEvent& event, int delta_x, int delta_y) {
  PostToRuntime([this, event, delta_x, delta_y] {
    // The runtime counts a wheel turn away from the user as positive; the page scrolls down on
    // positive deltas.
    DispatchMouse("mouseWheel", event.x, event.y, event.modifiers, "none", 0, -WheelPixels(delta_x),
                  -WheelPixels(delta_y));
  });
}

void BrowserImpl::SendCaptureLostEvent() {
  PostToRuntime([this] {
    if (held_buttons_ == 0 || input_held_) return;
    // The press ends with a release of its button at the last point, so Chromium and the page
    // end the press, a drag or a selection (mouseup). That release would click whatever lies
    // under both points, so the page script is told first to drop the click that follows; the
    // release waits for its answer, and later input waits behind the release. For the input
    // that follows, the buttons are up from now on.
    input_held_ = true;
    static const cef_mouse_button_type_t kButtons[] = {MBT_LEFT, MBT_MIDDLE, MBT_RIGHT};
    for (cef_mouse_button_type_t type : kButtons) {
      uint32_t bit = MouseButtonFlag(type);
      if (!(held_buttons_ & bit)) continue;
      held_buttons_ &= ~bit;
      DispatchMouse("mouseReleased", last_x_, last_y_, held_buttons_, ButtonName(type),
                    press_click_counts_[type]);
    }
    CefRefPtr<BrowserImpl> self = this;
    auto flush = [self] {
      self->input_held_ = false;
      while (!self->held_input_.empty()) {
        auto [method, params] = std::move(self->held_input_.front());
        self->held_input_.pop_front();
        self->Send(method, std::move(params));
      }
    };
    int context;
    {
      std::lock_guard<std::mutex> lock(calls_mutex_);
      context = DefaultContextOf(main_frame_id_);
    }
    if (context < 0) {
      flush();  // no page script yet: nothing there to click
      return;
    }
    // The page hears of it only after the press it concerns: a press still on its way would
    // reach the page after the call and disarm it, and the release would click.
    auto tell_page = [self, context, flush] {
      self->CallPage(context, "capturelost", 0, Json::Value(), Json::Value(), flush);
    };
    if (input_in_flight_ == 0) {
      tell_page();
    } else {
      input_idle_waiters_.push_back(tell_page);
    }
  });
}

void BrowserImpl::SendKeyEvent(const CefKeyEvent& event) {
  PostToRuntime([this, event] {
    Json::Value params = key_joiner_.Params(event);
    if (!params.isNull()) SendInput("Input.dispatchKeyEvent", std::move(params));
  });
}

void BrowserImpl::SendFocusEvent(bool set_focus) {
  PostToRuntime([this, set_focus] {
    // Focus emulation keeps the page focused whatever the shell thinks; the page script blurs
    // and restores the focused element instead.
    int context;
    {
      std::lock_guard<std::mutex> lock(calls_mutex_);
      context = DefaultContextOf(main_frame_id_);
    }
    if (context >= 0)
      CallPage(context, set_focus ? "focus" : "blur", 0, Json::Value(), Json::Value());
  });
}

// --- frames ----------------------------------------------------------------------------

void FrameImpl::LoadURL(const CefString& url) {
  CefRefPtr<BrowserImpl> browser;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    browser = browser_;
  }
  if (!browser) return;
  std::string text = url.ToString();
  CefRefPtr<FrameImpl> self = this;
  browser->PostToRuntime(
      [browser, self, text] { browser->LoadUrlInFrame(self->devtools_id(), text); });
}

void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString&, int) {
  CefRefPtr<BrowserImpl> browser;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    browser = browser_;
  }
  if (!browser) return;
  std::string text = code.ToString();
  browser->PostToRuntime([browser, text] { browser->EvaluateInPage(text); });
}

CefString FrameImpl::GetURL() {
  std::lock_guard<std::mutex> lock(mutex_);
  return url_;
}

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() {
  std::lock_guard<std::mutex> lock(mutex_);
  return browser_;
}

void FrameImpl::SetUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  url_ = url;
}

void FrameImpl::SetDevToolsId(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  devtools_id_ = id;
}

std::string FrameImpl::devtools_id() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return devtools_id_;
}

void FrameImpl::Detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  browser_ = nullptr;
}

}  // namespace cef_runtime
