#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/window_types.h"

// Windows of a Windows game under wine, reached through the game bridge (platform/wine_bridge/):
// one more kind of window handle. window_messages.h's functions take them like any other handle
// (IsWindow, PostWindowMessage, SendWindowMessage, BringWindowToFront, RequestWindowAttention),
// and its lookups
// (FindWindowsWithOwnProp, FindWindowByClass) add the bridge's answers to the X server's, so the
// code above this layer does not know which kind it holds.
//
// The messages and balloon records the game sends the bridge's window arrive at the window given
// to ServeBridgedGames, queued as if another program had sent them (the handle in
// kMsgGameRegister's lParam and in the balloon record already a bridged one). A WM_CLOSE a program
// posts to the bridge's window arrives there as WM_CLOSE (0, 0): the main window's close.
//
// Thread: any thread; a lookup waits for the bridge's answer (a round trip through the game
// guard), at most kBridgeReplyWait. Without a bridge (no game under a runner, or the bridge gone)
// a bridged handle names no window and the lookups find none, at once.
namespace platform {

inline constexpr WindowHandle kBridgedWindowTag = WindowHandle{1} << 62;

inline bool IsBridgedWindow(WindowHandle window) { return (window & kBridgedWindowTag) != 0; }

// Starts serving bridged games for |mainWindow| (the client runs on a thread of its own and
// connects whenever a game guard serves a bridge); 0 stops it and joins its thread. Call it from
// one thread.
void ServeBridgedGames(WindowHandle mainWindow);

// |lost| runs on the bridge client's thread each time a connection to a bridge is lost (not when
// serving stops): the bridge ended, or its guard did, which no one else is told of. It must not
// wait; an empty function removes it. Any thread.
void SetBridgeLossHandler(std::function<void()> lost);
// |gone| runs on the bridge client's thread when the bridge tells that a window it handed out as
// registered, or found by the game's property, is gone (its program ended): the bridged handle.
// It must not wait; an empty function removes it. Any thread.
void SetBridgedWindowGoneHandler(std::function<void(WindowHandle)> gone);
// Whether a bridge is connected now. Any thread; never waits.
bool IsBridgeConnected();
// The launcher's exit has begun: every lookup waiting for the bridge returns at once without an
// answer (a reply that comes later is not taken), and every later one finds no bridge, until
// ServeBridgedGames starts serving anew. The exit joins the worker, which must not sit out a
// stalled bridge's kBridgeReplyWait first. Any thread.
void EndBridgedLookups();

namespace bridged {

bool IsWindow(WindowHandle window);
bool PostMessage(WindowHandle window, MessageId message, WParam wparam, LParam lparam);
// The batch forms: every bridged window of |windows| asked at once, so the lot costs one round trip
// (and waits at most kBridgeReplyWait) however many there are. Other handles are left out
// (AreWindows says false for them).
std::vector<bool> AreWindows(const std::vector<WindowHandle>& windows);
// How many of the bridged |windows| got the message (a window that is gone gets nothing).
int PostToEach(const std::vector<WindowHandle>& windows, MessageId message, WParam wparam,
               LParam lparam);
std::vector<WindowHandle> FindWindowsWithOwnProp(const std::string& name);
WindowHandle FindWindowByClass(const std::string& windowClass);
// Restores, raises and activates the window on the wine side; |xWindow| gets its X window when
// wine tells it (0 otherwise), for an activation request through the window manager.
bool BringToFront(WindowHandle window, WindowHandle* xWindow);
// Marks the window as wanting attention on the wine side (its taskbar entry flashes); |xWindow|
// as for BringToFront, for the same request to the window manager.
bool Flash(WindowHandle window, WindowHandle* xWindow);
// Whether the bridge said, when |window| registered (or was found by the game's property), that it
// is the game's own window: it carries the game's window property with its own handle and its
// process runs the game's executable, so it is not another program's. Never waits: it is known
// before the registration reaches the main window.
bool CarriesGameProperty(WindowHandle window);

}  // namespace bridged

}  // namespace platform
