#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser/runtime/cef_string.h"

// Plain records and enumerations of the browser runtime interface.

struct CefRect {
  int x = 0, y = 0, width = 0, height = 0;
  CefRect() = default;
  CefRect(int x_, int y_, int w, int h) : x(x_), y(y_), width(w), height(h) {}
  bool operator==(const CefRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

struct CefPoint {
  int x = 0, y = 0;
};

enum cef_thread_id_t { TID_UI = 0, TID_FILE, TID_IO };
enum cef_process_id_t { PID_BROWSER = 0, PID_RENDERER };
enum cef_paint_element_type_t { PET_VIEW = 0, PET_POPUP };
enum cef_termination_status_t {
  TS_ABNORMAL_TERMINATION = 0,
  TS_PROCESS_WAS_KILLED,
  TS_PROCESS_CRASHED
};
enum cef_return_value_t { RV_CANCEL = 0, RV_CONTINUE, RV_CONTINUE_ASYNC };
enum cef_mouse_button_type_t { MBT_LEFT = 0, MBT_MIDDLE, MBT_RIGHT };
enum cef_key_event_type_t {
  KEYEVENT_RAWKEYDOWN = 0,
  KEYEVENT_KEYDOWN,
  KEYEVENT_KEYUP,
  KEYEVENT_CHAR
};
enum cef_jsdialog_type_t { JSDIALOGTYPE_ALERT = 0, JSDIALOGTYPE_CONFIRM, JSDIALOGTYPE_PROMPT };
enum cef_file_dialog_mode_t {
  FILE_DIALOG_OPEN = 0,
  FILE_DIALOG_OPEN_MULTIPLE,
  FILE_DIALOG_OPEN_FOLDER,
  FILE_DIALOG_SAVE
};
enum cef_window_open_disposition_t {
  WOD_UNKNOWN = 0,
  WOD_CURRENT_TAB,
  WOD_SINGLETON_TAB,
  WOD_NEW_FOREGROUND_TAB,
  WOD_NEW_BACKGROUND_TAB,
  WOD_NEW_POPUP,
  WOD_NEW_WINDOW,
  WOD_SAVE_TO_DISK,
  WOD_OFF_THE_RECORD,
  WOD_IGNORE_ACTION
};
enum cef_event_flags_t {
  EVENTFLAG_NONE = 0,
  EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
  EVENTFLAG_SHIFT_DOWN = 1 << 1,
  EVENTFLAG_CONTROL_DOWN = 1 << 2,
  EVENTFLAG_ALT_DOWN = 1 << 3,
  EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
  EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
  EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
  EVENTFLAG_COMMAND_DOWN = 1 << 7,
  EVENTFLAG_NUM_LOCK_ON = 1 << 8,
  EVENTFLAG_IS_KEY_PAD = 1 << 9,
  EVENTFLAG_IS_LEFT = 1 << 10,
  EVENTFLAG_IS_RIGHT = 1 << 11,
};
// The pointer shapes a page can ask for; the control maps them onto the platform's cursors.
enum cef_cursor_type_t {
  CT_POINTER = 0,
  CT_CROSS,
  CT_HAND,
  CT_IBEAM,
  CT_WAIT,
  CT_HELP,
  CT_EASTWESTRESIZE,
  CT_NORTHSOUTHRESIZE,
  CT_MOVE,
  CT_PROGRESS,
  CT_NOTALLOWED,
  CT_GRAB,
  CT_GRABBING,
  CT_NONE,
};
using CefCursorHandle = int;  // a cef_cursor_type_t value; no native cursor object here

// Chromium's network error numbers as the load handler reports them.
enum cef_errorcode_t {
  ERR_NONE = 0,
  ERR_FAILED = -2,
  ERR_ABORTED = -3,
  ERR_INVALID_ARGUMENT = -4,
  ERR_INVALID_HANDLE = -5,
  ERR_FILE_NOT_FOUND = -6,
  ERR_TIMED_OUT = -7,
  ERR_FILE_TOO_BIG = -8,
  ERR_UNEXPECTED = -9,
  ERR_ACCESS_DENIED = -10,
  ERR_NOT_IMPLEMENTED = -11,
  ERR_BLOCKED_BY_CLIENT = -20,
  ERR_BLOCKED_BY_RESPONSE = -27,
  ERR_CONNECTION_CLOSED = -100,
  ERR_CONNECTION_RESET = -101,
  ERR_CONNECTION_REFUSED = -102,
  ERR_CONNECTION_ABORTED = -103,
  ERR_CONNECTION_FAILED = -104,
  ERR_NAME_NOT_RESOLVED = -105,
  ERR_INTERNET_DISCONNECTED = -106,
  ERR_SSL_PROTOCOL_ERROR = -107,
  ERR_ADDRESS_INVALID = -108,
  ERR_ADDRESS_UNREACHABLE = -109,
  ERR_SSL_CLIENT_AUTH_CERT_NEEDED = -110,
  ERR_TUNNEL_CONNECTION_FAILED = -111,
  ERR_NO_SSL_VERSIONS_ENABLED = -112,
  ERR_SSL_VERSION_OR_CIPHER_MISMATCH = -113,
  ERR_SSL_RENEGOTIATION_REQUESTED = -114,
  ERR_CONNECTION_TIMED_OUT = -118,
  ERR_CERT_COMMON_NAME_INVALID = -200,
  ERR_CERT_DATE_INVALID = -201,
  ERR_CERT_AUTHORITY_INVALID = -202,
  ERR_CERT_CONTAINS_ERRORS = -203,
  ERR_CERT_NO_REVOCATION_MECHANISM = -204,
  ERR_CERT_UNABLE_TO_CHECK_REVOCATION = -205,
  ERR_CERT_REVOKED = -206,
  ERR_CERT_INVALID = -207,
  ERR_CERT_WEAK_SIGNATURE_ALGORITHM = -208,
  ERR_INVALID_URL = -300,
  ERR_DISALLOWED_URL_SCHEME = -301,
  ERR_UNKNOWN_URL_SCHEME = -302,
  ERR_TOO_MANY_REDIRECTS = -310,
  ERR_UNSAFE_REDIRECT = -311,
  ERR_UNSAFE_PORT = -312,
  ERR_INVALID_RESPONSE = -320,
  ERR_INVALID_CHUNKED_ENCODING = -321,
  ERR_METHOD_NOT_SUPPORTED = -322,
  ERR_UNEXPECTED_PROXY_AUTH = -323,
  ERR_EMPTY_RESPONSE = -324,
  ERR_RESPONSE_HEADERS_TOO_BIG = -325,
  ERR_CACHE_MISS = -400,
  ERR_INSECURE_RESPONSE = -501,
};

// Maps Chromium's error text ("net::ERR_CONNECTION_REFUSED") to its number; ERR_FAILED for a
// text we do not know.
cef_errorcode_t ErrorCodeFromText(const std::string& text);

struct CefMouseEvent {
  int x = 0;
  int y = 0;
  uint32_t modifiers = 0;  // cef_event_flags_t
};

struct CefKeyEvent {
  cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
  uint32_t modifiers = 0;
  int windows_key_code = 0;
  int native_key_code = 0;
  int is_system_key = 0;
  char16_t character = 0;
  char16_t unmodified_character = 0;
  int focus_on_editable_field = 0;
};

struct CefWindowInfo {
  bool windowless_rendering_enabled = true;
  bool transparent_painting_enabled = false;
  void SetAsWindowless(void* /*parent*/, bool transparent) {
    windowless_rendering_enabled = true;
    transparent_painting_enabled = transparent;
  }
};

struct CefBrowserSettings {
  int windowless_frame_rate = 60;
};

struct CefPopupFeatures {
  int x = 0, y = 0, width = 0, height = 0;
  bool x_set = false, y_set = false, width_set = false, height_set = false;
};

struct CefMainArgs {
  int argc = 0;
  char** argv = nullptr;
};

// What CefInitialize needs. The first block are the fields the browser code sets; the rest say
// where the browser binary lives and what else goes on its command line.
struct CefSettings {
  int single_process = 0;
  int no_sandbox = 0;
  CefString browser_subprocess_path;
  int multi_threaded_message_loop = 1;
  int windowless_rendering_enabled = 1;
  CefString cache_path;
  CefString log_file;

  CefString browser_path;  // empty: the system's headless shell
  std::vector<std::string> extra_arguments;
  std::vector<std::string> extra_environment;  // "NAME=value" for the browser process only
  // A browser that does not answer its first command within this time is ended and started again;
  // each start again waits twice as long as the one before, since a machine that is slow at login
  // may well be slower than the first wait allows.
  int handshake_timeout_ms = 10000;
  // A browser that stalls at its start or ends while in use is started again after this delay,
  // doubled for each further start in a row, at most `restart_limit` times in a row. A browser
  // that then ran for a minute counts its next end as the first again.
  int restart_delay_ms = 1000;
  int restart_limit = 3;
  // CefInitialize readies everything but the browser's process, which waits for
  // cef_runtime::StartBrowserProcess(): a caller whose own window should come first keeps the
  // browser's start off the CPUs meanwhile. Browsers created before then wait for it.
  bool start_browser_later = false;
};
