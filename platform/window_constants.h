#pragma once

#include <cstdint>

#include "platform/window_types.h"

// The numbers of the window system's messages, styles and codes. They keep the values the UI
// framework and the launcher's windows were written against, so code that switches on them reads
// the same here; only the window system in platform/ gives them meaning.
namespace platform {

// Messages.
inline constexpr MessageId WM_NULL = 0x0000;
inline constexpr MessageId WM_CREATE = 0x0001;
inline constexpr MessageId WM_DESTROY = 0x0002;
inline constexpr MessageId WM_MOVE = 0x0003;
inline constexpr MessageId WM_SIZE = 0x0005;
inline constexpr MessageId WM_SETFOCUS = 0x0007;
inline constexpr MessageId WM_KILLFOCUS = 0x0008;
inline constexpr MessageId WM_ENABLE = 0x000A;
inline constexpr MessageId WM_SETTEXT = 0x000C;
inline constexpr MessageId WM_PAINT = 0x000F;
inline constexpr MessageId WM_CLOSE = 0x0010;
inline constexpr MessageId WM_ERASEBKGND = 0x0014;
inline constexpr MessageId WM_SHOWWINDOW = 0x0018;
inline constexpr MessageId WM_CANCELMODE = 0x001F;
inline constexpr MessageId WM_SETCURSOR = 0x0020;
inline constexpr MessageId WM_MOUSEACTIVATE = 0x0021;
inline constexpr MessageId WM_GETMINMAXINFO = 0x0024;
inline constexpr MessageId WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr MessageId WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr MessageId WM_COPYDATA = 0x004A;
inline constexpr MessageId WM_NOTIFY = 0x004E;
inline constexpr MessageId WM_CONTEXTMENU = 0x007B;
inline constexpr MessageId WM_NCCREATE = 0x0081;
inline constexpr MessageId WM_NCDESTROY = 0x0082;
inline constexpr MessageId WM_NCCALCSIZE = 0x0083;
inline constexpr MessageId WM_NCHITTEST = 0x0084;
inline constexpr MessageId WM_NCPAINT = 0x0085;
inline constexpr MessageId WM_NCACTIVATE = 0x0086;
inline constexpr MessageId WM_NCMOUSEMOVE = 0x00A0;
inline constexpr MessageId WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr MessageId WM_NCLBUTTONUP = 0x00A2;
inline constexpr MessageId WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr MessageId WM_KEYDOWN = 0x0100;
inline constexpr MessageId WM_KEYUP = 0x0101;
inline constexpr MessageId WM_CHAR = 0x0102;
inline constexpr MessageId WM_SYSKEYDOWN = 0x0104;
inline constexpr MessageId WM_SYSKEYUP = 0x0105;
inline constexpr MessageId WM_SYSCHAR = 0x0106;
// Never sent by this layer. Our input contexts are over-the-spot: the input method draws the
// composition in a window of its own at the spot we give (SetImeSpot), and X tells such a client
// nothing of when a composition begins or ends; only the on-the-spot style reports that, and it
// would make every edit draw the uncommitted text itself. A key the input method keeps is no sign
// either: some methods keep every key and hand plain typing back. So the edit's caret stays on,
// under the composition window.
inline constexpr MessageId WM_IME_STARTCOMPOSITION = 0x010D;
inline constexpr MessageId WM_IME_ENDCOMPOSITION = 0x010E;
inline constexpr MessageId WM_COMMAND = 0x0111;
inline constexpr MessageId WM_SYSCOMMAND = 0x0112;
inline constexpr MessageId WM_TIMER = 0x0113;
inline constexpr MessageId WM_CTLCOLOREDIT = 0x0133;
inline constexpr MessageId WM_CTLCOLORSTATIC = 0x0138;
inline constexpr MessageId WM_MOUSEMOVE = 0x0200;
inline constexpr MessageId WM_LBUTTONDOWN = 0x0201;
inline constexpr MessageId WM_LBUTTONUP = 0x0202;
inline constexpr MessageId WM_LBUTTONDBLCLK = 0x0203;
inline constexpr MessageId WM_RBUTTONDOWN = 0x0204;
inline constexpr MessageId WM_RBUTTONUP = 0x0205;
inline constexpr MessageId WM_RBUTTONDBLCLK = 0x0206;
inline constexpr MessageId WM_MBUTTONDOWN = 0x0207;
inline constexpr MessageId WM_MBUTTONUP = 0x0208;
inline constexpr MessageId WM_MBUTTONDBLCLK = 0x0209;
inline constexpr MessageId WM_MOUSEWHEEL = 0x020A;
inline constexpr MessageId WM_MOUSEHWHEEL = 0x020E;
inline constexpr MessageId WM_CAPTURECHANGED = 0x0215;
inline constexpr MessageId WM_MOUSEHOVER = 0x02A1;
inline constexpr MessageId WM_MOUSELEAVE = 0x02A3;
inline constexpr MessageId WM_DPICHANGED = 0x02E0;
inline constexpr MessageId WM_USER = 0x0400;

// Window styles.
inline constexpr std::uint32_t WS_POPUP = 0x80000000u;
inline constexpr std::uint32_t WS_CHILD = 0x40000000u;
inline constexpr std::uint32_t WS_MINIMIZE = 0x20000000u;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr std::uint32_t WS_DISABLED = 0x08000000u;
inline constexpr std::uint32_t WS_MAXIMIZE = 0x01000000u;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000u;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000u;
inline constexpr std::uint32_t WS_THICKFRAME = 0x00040000u;
inline constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000u;
inline constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000u;

// Extended styles.
inline constexpr std::uint32_t WS_EX_TOPMOST = 0x00000008u;
inline constexpr std::uint32_t WS_EX_TOOLWINDOW = 0x00000080u;
inline constexpr std::uint32_t WS_EX_LAYERED = 0x00080000u;
// A popup that never takes the focus and that no window manager handles (tooltips, lists):
// created override-redirect.
inline constexpr std::uint32_t WS_EX_NOACTIVATE = 0x08000000u;

// Class styles.
inline constexpr std::uint32_t CS_VREDRAW = 0x0001u;
inline constexpr std::uint32_t CS_HREDRAW = 0x0002u;
inline constexpr std::uint32_t CS_DBLCLKS = 0x0008u;

// GetWindowLongPtr / SetWindowLongPtr indexes.
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;

// GetWindow relations.
inline constexpr int GW_OWNER = 4;

// WM_SYSCOMMAND commands (the low four bits carry the system's own detail and are masked off).
inline constexpr WParam SC_SIZE = 0xF000;
inline constexpr WParam SC_MOVE = 0xF010;
inline constexpr WParam SC_MINIMIZE = 0xF020;
inline constexpr WParam SC_MAXIMIZE = 0xF030;
inline constexpr WParam SC_CLOSE = 0xF060;
inline constexpr WParam SC_RESTORE = 0xF120;
inline constexpr WParam kSysCommandMask = 0xFFF0;

// WM_NCHITTEST answers.
inline constexpr LResult HTERROR = -2;
inline constexpr LResult HTTRANSPARENT = -1;
inline constexpr LResult HTNOWHERE = 0;
inline constexpr LResult HTCLIENT = 1;
inline constexpr LResult HTCAPTION = 2;
inline constexpr LResult HTLEFT = 10;
inline constexpr LResult HTRIGHT = 11;
inline constexpr LResult HTTOP = 12;
inline constexpr LResult HTTOPLEFT = 13;
inline constexpr LResult HTTOPRIGHT = 14;
inline constexpr LResult HTBOTTOM = 15;
inline constexpr LResult HTBOTTOMLEFT = 16;
inline constexpr LResult HTBOTTOMRIGHT = 17;

// Mouse key flags in the wParam of mouse messages.
inline constexpr WParam MK_LBUTTON = 0x0001;
inline constexpr WParam MK_RBUTTON = 0x0002;
inline constexpr WParam MK_SHIFT = 0x0004;
inline constexpr WParam MK_CONTROL = 0x0008;
inline constexpr WParam MK_MBUTTON = 0x0010;

// One notch of a mouse wheel.
inline constexpr int WHEEL_DELTA = 120;

// WM_SIZE kinds.
inline constexpr WParam SIZE_RESTORED = 0;
inline constexpr WParam SIZE_MINIMIZED = 1;
inline constexpr WParam SIZE_MAXIMIZED = 2;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// SetWindowPos flags and the z-order shortcut of its insert-after argument.
inline constexpr std::uint32_t SWP_NOSIZE = 0x0001u;
inline constexpr std::uint32_t SWP_NOMOVE = 0x0002u;
inline constexpr std::uint32_t SWP_NOZORDER = 0x0004u;
inline constexpr std::uint32_t SWP_NOREDRAW = 0x0008u;
inline constexpr std::uint32_t SWP_NOACTIVATE = 0x0010u;
inline constexpr std::uint32_t SWP_FRAMECHANGED = 0x0020u;
inline constexpr std::uint32_t SWP_SHOWWINDOW = 0x0040u;
inline constexpr std::uint32_t SWP_HIDEWINDOW = 0x0080u;
inline constexpr WindowHandle HWND_TOP = 0;

// TrackMouseEvent flags; the hover time the system uses when asked for its default.
inline constexpr std::uint32_t TME_HOVER = 0x00000001u;
inline constexpr std::uint32_t TME_LEAVE = 0x00000002u;
inline constexpr std::uint32_t TME_CANCEL = 0x80000000u;
inline constexpr std::uint32_t HOVER_DEFAULT = 0xFFFFFFFFu;

// Virtual keys (letters and digits are their upper-case ASCII codes).
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_MBUTTON = 0x04;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_CLEAR = 0x0C;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_PAUSE = 0x13;
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_SNAPSHOT = 0x2C;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_LWIN = 0x5B;
inline constexpr int VK_RWIN = 0x5C;
inline constexpr int VK_APPS = 0x5D;
inline constexpr int VK_NUMPAD0 = 0x60;
inline constexpr int VK_MULTIPLY = 0x6A;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_DECIMAL = 0x6E;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70;
inline constexpr int VK_F4 = 0x73;
inline constexpr int VK_F24 = 0x87;
inline constexpr int VK_NUMLOCK = 0x90;
inline constexpr int VK_SCROLL = 0x91;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;
inline constexpr int VK_OEM_1 = 0xBA;       // ;:
inline constexpr int VK_OEM_PLUS = 0xBB;    // =+
inline constexpr int VK_OEM_COMMA = 0xBC;   // ,<
inline constexpr int VK_OEM_MINUS = 0xBD;   // -_
inline constexpr int VK_OEM_PERIOD = 0xBE;  // .>
inline constexpr int VK_OEM_2 = 0xBF;       // /?
inline constexpr int VK_OEM_3 = 0xC0;       // `~
inline constexpr int VK_OEM_4 = 0xDB;       // [{
inline constexpr int VK_OEM_5 = 0xDC;       // \|
inline constexpr int VK_OEM_6 = 0xDD;       // ]}
inline constexpr int VK_OEM_7 = 0xDE;       // '"

// Packing of two signed 16-bit coordinates into a message parameter, low word first.
constexpr LParam MakePointParam(int x, int y) {
  return static_cast<LParam>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) |
                             (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16));
}
constexpr int PointParamX(LParam value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}
constexpr int PointParamY(LParam value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((value >> 16) & 0xFFFF));
}

}  // namespace platform
