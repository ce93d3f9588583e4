#include "platform/input_method.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <map>
#include <string>

#include "base/logging.h"
#include "platform/x11/input_method.h"
#include "platform/x11/window_record.h"
#include "platform/x11/x_connection.h"

namespace platform {

namespace {

constexpr XIMStyle kOverTheSpot = XIMPreeditPosition | XIMStatusNothing;
constexpr XIMStyle kRoot = XIMPreeditNothing | XIMStatusNothing;

struct InputMethodState {
  Display* display = nullptr;  // the display `im` belongs to
  XIM im = nullptr;
  bool tried = false;  // opening was tried for `display`
  // A key was pressed or a text field took the focus on `display`. Until then no input method
  // is opened: Xlib's own reads the locale's whole compose table (over a megabyte), which a
  // player who only clicks never needs.
  bool wanted = false;
  XIMStyle style = 0;
  std::map<WindowHandle, XIC> contexts;
  std::map<WindowHandle, Point> spots;
};

InputMethodState& State() {
  static thread_local InputMethodState state;
  return state;
}

// LC_CTYPE from the environment when Xlib supports it as UTF-8, else C.UTF-8. Once per process;
// false when no UTF-8 locale is to be had (keys are then looked up without an input method).
bool EnsureInputLocale() {
  static const bool ready = [] {
    const char* chosen = std::setlocale(LC_CTYPE, "");
    const bool utf8 = chosen && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (!utf8 || !XSupportsLocale()) {
      chosen = std::setlocale(LC_CTYPE, "C.UTF-8");
      if (!chosen || !XSupportsLocale()) {
        QM_LOG(kWarning, "input method: no UTF-8 locale Xlib supports; plain key lookup");
        std::setlocale(LC_CTYPE, "C");
        return false;
      }
    }
    return true;
  }();
  return ready;
}

// The input method went away (its server ended): its contexts went with it.
void OnInputMethodDestroyed(XIM /*im*/, XPointer /*client_data*/, XPointer /*call_data*/) {
  InputMethodState& state = State();
  QM_LOG(kWarning, "input method: the input method went away; plain key lookup from now");
  state.im = nullptr;
  state.contexts.clear();
}

// The state of `display`'s input method.
InputMethodState& StateFor(Display* display) {
  InputMethodState& state = State();
  if (state.display != display) {
    // A new connection: whatever belonged to the old one is gone with it.
    state = InputMethodState{};
    state.display = display;
  }
  return state;
}

XIM InputMethodFor(Display* display) {
  InputMethodState& state = StateFor(display);
  if (state.im || state.tried) return state.im;
  state.tried = true;
  if (!EnsureInputLocale()) return nullptr;
  // XMODIFIERS as it is now, for this display.
  XSetLocaleModifiers("");
  XIM im = XOpenIM(display, nullptr, nullptr, nullptr);
  if (!im) {
    QM_LOG(kInfo, "input method: none available; plain key lookup");
    return nullptr;
  }
  XIMStyles* styles = nullptr;
  XGetIMValues(im, XNQueryInputStyle, &styles, nullptr);
  XIMStyle chosen = 0;
  for (int pass = 0; pass < 2 && !chosen && styles; ++pass) {
    const XIMStyle wanted = pass == 0 ? kOverTheSpot : kRoot;
    for (unsigned short i = 0; i < styles->count_styles; ++i) {
      if (styles->supported_styles[i] == wanted) chosen = wanted;
    }
  }
  if (styles) XFree(styles);
  if (!chosen) {
    QM_LOG(kInfo, "input method: no style we can use; plain key lookup");
    XCloseIM(im);
    return nullptr;
  }
  XIMCallback destroyed{nullptr, &OnInputMethodDestroyed};
  XSetIMValues(im, XNDestroyCallback, &destroyed, nullptr);
  state.im = im;
  state.style = chosen;
  return im;
}

void ApplySpot(XIC context, const Point& spot) {
  XPoint point{static_cast<short>(spot.x), static_cast<short>(spot.y)};
  XVaNestedList list = XVaCreateNestedList(0, XNSpotLocation, &point, nullptr);
  XSetICValues(context, XNPreeditAttributes, list, nullptr);
  XFree(list);
}

XIC ContextFor(WindowHandle window) {
  x11::XConnection* connection = x11::XConnection::ForCurrentThread();
  if (!connection || !window) return nullptr;
  if (!StateFor(connection->display()).wanted) return nullptr;
  XIM im = InputMethodFor(connection->display());
  if (!im) return nullptr;
  InputMethodState& state = State();
  auto found = state.contexts.find(window);
  if (found != state.contexts.end()) return found->second;
  XIC context = nullptr;
  if (state.style == kOverTheSpot) {
    const auto spot = state.spots.find(window);
    XPoint point{1, 1};
    if (spot != state.spots.end()) {
      point = {static_cast<short>(spot->second.x), static_cast<short>(spot->second.y)};
    }
    XVaNestedList list = XVaCreateNestedList(0, XNSpotLocation, &point, nullptr);
    context = XCreateIC(im, XNInputStyle, state.style, XNClientWindow, window, XNFocusWindow,
                        window, XNPreeditAttributes, list, nullptr);
    XFree(list);
  } else {
    context = XCreateIC(im, XNInputStyle, state.style, XNClientWindow, window, XNFocusWindow,
                        window, nullptr);
  }
  if (!context) {
    QM_LOG(kWarning, "input method: no input context for a window; plain key lookup there");
    return nullptr;
  }
  state.contexts[window] = context;
  return context;
}

// From now on windows talk to the input method: the focus window gets its context (and the
// focus of it) at once, so that the key or the text field that asked is served already.
void WantInputMethod() {
  x11::XConnection* connection = x11::XConnection::ForCurrentThread();
  if (!connection) return;
  InputMethodState& state = StateFor(connection->display());
  if (state.wanted) return;
  state.wanted = true;
  const WindowHandle focus = x11::CurrentThreadWindows().focus;
  if (XIC context = ContextFor(focus)) XSetICFocus(context);
}

}  // namespace

bool InitInputLocale() { return EnsureInputLocale(); }

void SetImeSpot(WindowHandle window, const Point& spot) {
  // A text field has the focus: it is the one that may compose.
  WantInputMethod();
  InputMethodState& state = State();
  state.spots[window] = spot;
  auto found = state.contexts.find(window);
  if (found != state.contexts.end() && state.style == kOverTheSpot) ApplySpot(found->second, spot);
}

Point GetImeSpot(WindowHandle window) {
  const InputMethodState& state = State();
  auto found = state.spots.find(window);
  return found == state.spots.end() ? Point{-1, -1} : found->second;
}

bool HasInputContext(WindowHandle window) { return State().contexts.count(window) != 0; }

namespace x11 {

bool FilterInputMethodEvent(XEvent* event) {
  // The first key opens the input method before it is filtered, so even a dead key pressed
  // first composes (a page's text field in the web view never reports a spot).
  if (event->type == KeyPress) WantInputMethod();
  if (!State().im) return false;
  return XFilterEvent(event, None) == True;
}

bool LookupKeyText(WindowHandle window, XKeyEvent* event, std::string* utf8, KeySym* keysym) {
  XIC context = ContextFor(window);
  if (!context) return false;
  char buffer[64];
  Status status = 0;
  int length = Xutf8LookupString(context, event, buffer, sizeof(buffer), keysym, &status);
  if (status == XBufferOverflow) {
    std::string big(static_cast<size_t>(length), '\0');
    length = Xutf8LookupString(context, event, big.data(), length, keysym, &status);
    utf8->assign(big.data(), static_cast<size_t>(std::max(length, 0)));
  } else {
    utf8->assign(buffer, static_cast<size_t>(std::max(length, 0)));
  }
  if (status != XLookupChars && status != XLookupBoth) utf8->clear();
  if (status != XLookupKeySym && status != XLookupBoth) *keysym = NoSymbol;
  return true;
}

void SetInputContextFocus(WindowHandle window, bool focused) {
  XIC context = focused ? ContextFor(window) : nullptr;
  if (!focused) {
    auto found = State().contexts.find(window);
    if (found != State().contexts.end()) context = found->second;
  }
  if (!context) return;
  focused ? XSetICFocus(context) : XUnsetICFocus(context);
}

void ForgetInputContext(WindowHandle window) {
  InputMethodState& state = State();
  state.spots.erase(window);
  auto found = state.contexts.find(window);
  if (found == state.contexts.end()) return;
  XDestroyIC(found->second);
  state.contexts.erase(found);
}

void CloseInputMethod() {
  InputMethodState& state = State();
  for (auto& entry : state.contexts) XDestroyIC(entry.second);
  if (state.im) XCloseIM(state.im);
  state = InputMethodState{};
}

}  // namespace x11

}  // namespace platform
