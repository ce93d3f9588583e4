/*
 * Puts an icon with a flat menu into the desktop's tray over D-Bus. Start exports two objects, the
 * item and its menu, requests a bus name of its own and asks the status notifier watcher to take
 * that name. The reply, a retry timer and the watcher's owner changes then drive a small state
 * machine that reports availability to the delegate through SetRegistered. Hosts read the icon and
 * the menu through the property and method handlers, and clicks travel from there to the delegate.
 * The code takes no locks around its state, so it has to stay on the thread that serves the bus.
 */
#include "platform/status_notifier_item.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/logging.h"
#include "base/message_loop.h"
#include "base/time_delta.h"
#include "platform/session_bus.h"

namespace platform {

namespace {

constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
// The arg0 filter makes the bus send owner changes of the watcher's name alone, not those of every
// client that comes and goes.
constexpr char kWatcherOwnerMatch[] =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.kde.StatusNotifierWatcher'";
// The dbusmenu protocol version the menu speaks.
constexpr uint32_t kMenuVersion = 3;
// Id 0 stands for the menu's root, so entries need other ids: AppendMenuItem would take an entry 0
// for the root and descend into the whole menu again.
constexpr int kRootId = 0;

// Shared by the items of the process and not lowered on destruction, so a later item does not
// reuse an earlier name.
std::atomic<int> item_count{0};

}  // namespace

// The C-style functions sd-bus calls. Being nested in the class they can reach its private
// members, and the item itself arrives as the user data pointer given at registration.
struct StatusNotifierItem::Callbacks {
  static int OnRegisterReply(sd_bus_message* reply, void* self, sd_bus_error* error);
  static int OnWatcherOwnerChanged(sd_bus_message* message, void* self, sd_bus_error* error);
  static int OnItemMethod(sd_bus_message* message, void* self, sd_bus_error* error);
  static int OnItemProperty(sd_bus* bus, const char* path, const char* interface,
                            const char* property, sd_bus_message* reply, void* self,
                            sd_bus_error* error);
  static int OnMenuMethod(sd_bus_message* message, void* self, sd_bus_error* error);
  static int OnMenuProperty(sd_bus* bus, const char* path, const char* interface,
                            const char* property, sd_bus_message* reply, void* self,
                            sd_bus_error* error);
  static int AppendMenuItem(StatusNotifierItem* self, sd_bus_message* reply, int id);
  static int AppendItemProperties(StatusNotifierItem* self, sd_bus_message* reply, int id);
};

StatusNotifierItem::StatusNotifierItem(SessionBus* bus, Delegate* delegate, std::string id,
                                       std::string title, WindowHandle window,
                                       std::vector<IconPixmap> icons, std::vector<MenuItem> menu)
    : bus_(bus),
      delegate_(delegate),
      id_(std::move(id)),
      title_(std::move(title)),
      window_(window),
      icons_(std::move(icons)),
      menu_(std::move(menu)) {
  // fetch_add returns the count before the addition, hence the + 1: the first item of process 1234
  // is called org.kde.StatusNotifierItem-1234-1.
  service_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
             std::to_string(item_count.fetch_add(1) + 1);
}

// Dropping the slots comes first and ends the callbacks that hold a pointer to this item. The bus
// is still used here, so it has to outlive the item.
StatusNotifierItem::~StatusNotifierItem() {
  for (sd_bus_slot* slot : {register_call_slot_, owner_match_slot_, menu_slot_, item_slot_}) {
    if (slot) sd_bus_slot_unref(slot);
  }
  // Hosts drop the icon when its name goes; the bus sends the release when it flushes.
  if (started_) sd_bus_release_name_async(bus_->raw(), nullptr, service_.c_str(), nullptr, nullptr);
}

// Works once: started_ is set before anything can fail, so a second call does nothing even after a
// failed export. The steps share one result code, and the first negative value skips those that
// follow.
void StatusNotifierItem::Start() {
  if (started_) return;
  started_ = true;
  // Static because sd-bus keeps pointing at the table for as long as the object is exported. The
  // zero offsets hand the handlers the item pointer unchanged. One getter serves all properties by
  // name, so a new property of a type other than string needs a branch in OnItemProperty.
  static const sd_bus_vtable kItemVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Category", "s", Callbacks::OnItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Id", "s", Callbacks::OnItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Title", "s", Callbacks::OnItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Status", "s", Callbacks::OnItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("WindowId", "i", Callbacks::OnItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("IconName", "s", Callbacks::OnItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("IconPixmap", "a(iiay)", Callbacks::OnItemProperty, 0,
                      SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("OverlayIconName", "s", Callbacks::OnItemProperty, 0,
                      SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", Callbacks::OnItemProperty, 0,
                      SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("AttentionIconName", "s", Callbacks::OnItemProperty, 0,
                      SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", Callbacks::OnItemProperty, 0,
                      SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("AttentionMovieName", "s", Callbacks::OnItemProperty, 0,
                      SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", Callbacks::OnItemProperty, 0,
                      SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("ItemIsMenu", "b", Callbacks::OnItemProperty, 0,
                      SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Menu", "o", Callbacks::OnItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_METHOD("Activate", "ii", "", Callbacks::OnItemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("SecondaryActivate", "ii", "", Callbacks::OnItemMethod,
                    SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("ContextMenu", "ii", "", Callbacks::OnItemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Scroll", "is", "", Callbacks::OnItemMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("NewTitle", "", 0),
      SD_BUS_SIGNAL("NewIcon", "", 0),
      SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
      SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
      SD_BUS_SIGNAL("NewToolTip", "", 0),
      SD_BUS_SIGNAL("NewStatus", "s", 0),
      SD_BUS_VTABLE_END};
  // Types here must agree with what OnMenuMethod and OnMenuProperty append. In "u(ia{sv}av)" the u
  // is the layout revision and the struct is one menu node: id, properties, children.
  static const sd_bus_vtable kMenuVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_PROPERTY("Version", "u", Callbacks::OnMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("TextDirection", "s", Callbacks::OnMenuProperty, 0,
                      SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("Status", "s", Callbacks::OnMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_PROPERTY("IconThemePath", "as", Callbacks::OnMenuProperty, 0,
                      SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", Callbacks::OnMenuMethod,
                    SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", Callbacks::OnMenuMethod,
                    SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("GetProperty", "is", "v", Callbacks::OnMenuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Event", "isvu", "", Callbacks::OnMenuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", Callbacks::OnMenuMethod,
                    SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("AboutToShow", "i", "b", Callbacks::OnMenuMethod, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", Callbacks::OnMenuMethod,
                    SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
      SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
      SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
      SD_BUS_VTABLE_END};
  sd_bus* bus = bus_->raw();
  int r = sd_bus_add_object_vtable(bus, &item_slot_, kItemPath, kItemInterface, kItemVtable, this);
  if (r >= 0) {
    r = sd_bus_add_object_vtable(bus, &menu_slot_, kMenuPath, kMenuInterface, kMenuVtable, this);
  }
  // Queued ahead of the registration call. Messages on one connection keep their order, so the bus
  // deals with the name before the watcher hears of it.
  if (r >= 0) r = sd_bus_request_name_async(bus, nullptr, service_.c_str(), 0, nullptr, nullptr);
  if (r >= 0) {
    // Subscribed before Register asks for the first time, so a watcher that starts just after a
    // failed attempt is still noticed.
    r = sd_bus_add_match_async(bus, &owner_match_slot_, kWatcherOwnerMatch,
                               Callbacks::OnWatcherOwnerChanged, nullptr, this);
  }
  if (r < 0) {
    QM_LOG(kWarning, "tray: cannot export the status notifier item: %s", std::strerror(-r));
    SetRegistered(false);
    return;
  }
  Register();
}

// Sends one registration request and returns at once; OnRegisterReply gets the outcome. It is
// called by Start, by the retry timer and when a new watcher appears.
void StatusNotifierItem::Register() {
  // Dropping the slot cancels the callback of an earlier request, so at most one answer is
  // awaited. sd_bus_slot_unref returns null, which clears the member as well.
  if (register_call_slot_) register_call_slot_ = sd_bus_slot_unref(register_call_slot_);
  sd_bus_message* call = nullptr;
  // The watcher's bus name and its interface are the same string, so the constant serves as
  // destination and as interface.
  int r = sd_bus_message_new_method_call(bus_->raw(), &call, kWatcherName, kWatcherPath,
                                         kWatcherName, "RegisterStatusNotifierItem");
  if (r >= 0) r = sd_bus_message_append(call, "s", service_.c_str());
  if (r >= 0) {
    // If no answer comes within the timeout, sd-bus delivers an error reply, so OnRegisterReply
    // runs in that case too and schedules another attempt.
    r = sd_bus_call_async(bus_->raw(), &register_call_slot_, call, Callbacks::OnRegisterReply, this,
                          reply_timeout_us_);
  }
  // The queued call holds its own reference to the message; this one is released on success and on
  // failure alike.
  if (call) sd_bus_message_unref(call);
  if (r < 0) {
    QM_LOG(kWarning, "tray: cannot ask the status notifier watcher: %s", std::strerror(-r));
    SetRegistered(false);
  }
}

// Waits longer after each refusal: a wait of w is followed by 2w, then 4w, up to kLongestRetryMs.
// Without a message loop on this thread there is no timer, and the next attempt comes with the
// next watcher.
void StatusNotifierItem::RetryLater() {
  base::MessageLoop* loop = base::MessageLoop::Current();
  if (!loop) return;
  QM_LOG(kInfo, "tray: asking the status notifier watcher again in %d ms", retry_ms_);
  loop->PostDelayedTask(retry_.BindWeak([this] { Register(); }),
                        base::TimeDelta::FromMilliseconds(retry_ms_));
  // Doubled after the task is posted, so the wait just logged is the one in use and the new value
  // counts for the next refusal.
  retry_ms_ = std::min(retry_ms_ * 2, kLongestRetryMs);
}

// Tells the delegate about changes alone, except that the first result is reported whatever it is.
// The results false, false, true therefore give two calls: false, then true. The state is stored
// before the delegate runs.
void StatusNotifierItem::SetRegistered(bool registered) {
  const bool changed = !reported_ || registered_ != registered;
  registered_ = registered;
  reported_ = true;
  if (changed) delegate_->OnTrayAvailability(registered);
}

int StatusNotifierItem::Callbacks::OnRegisterReply(sd_bus_message* reply, void* data,
                                                   sd_bus_error*) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // The slot is cleared as soon as the answer is in, because a slot that is set means a request is
  // pending, which OnWatcherOwnerChanged relies on.
  self->register_call_slot_ = sd_bus_slot_unref(self->register_call_slot_);
  // Null for an ordinary reply; refusals, timeouts and a missing service arrive as error replies.
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    QM_LOG(kInfo, "tray: no status notifier watcher took the icon (%s)",
           error->name ? error->name : "?");
    // With no watcher at all the next one's arrival brings the next attempt; a watcher that is
    // there and did not take the icon is asked again.
    const bool nobody = sd_bus_error_has_name(error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                        sd_bus_error_has_name(error, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
    self->SetRegistered(false);
    if (!nobody) self->RetryLater();
    return 0;
  }
  QM_LOG(kInfo, "tray: icon registered as %s", self->service_.c_str());
  // A success ends the series of growing waits, so the next trouble starts again from the short
  // one.
  self->retry_ms_ = kFirstRetryMs;
  self->SetRegistered(true);
  return 0;
}

// Runs when the watcher's name gains, loses or changes its owner. An empty new owner means that
// the name is free.
int StatusNotifierItem::Callbacks::OnWatcherOwnerChanged(sd_bus_message* message, void* data,
                                                         sd_bus_error*) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  // Whatever was pending was for the watcher before this change.
  self->retry_.Cancel();
  self->retry_ms_ = kFirstRetryMs;
  if (new_owner && *new_owner) {
    QM_LOG(kInfo, "tray: a status notifier watcher appeared");
    // Also reached when one watcher directly replaces another. registered_ then stays true during
    // the new request, so the delegate hears nothing unless that request fails.
    self->Register();
  } else if (self->registered_ || self->register_call_slot_) {
    QM_LOG(kInfo, "tray: the status notifier watcher went away");
    // A request still under way was meant for the watcher that left; its late error could
    // otherwise start a retry with nobody there.
    if (self->register_call_slot_) {
      self->register_call_slot_ = sd_bus_slot_unref(self->register_call_slot_);
    }
    self->SetRegistered(false);
  }
  return 0;
}

// Appends the value of one property to the reply sd-bus has prepared. The appended type must match
// the one declared in kItemVtable; a negative result makes the read fail.
int StatusNotifierItem::Callbacks::OnItemProperty(sd_bus*, const char*, const char*,
                                                  const char* property, sd_bus_message* reply,
                                                  void* data, sd_bus_error*) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string name = property;
  if (name == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
  if (name == "Id") return sd_bus_message_append(reply, "s", self->id_.c_str());
  if (name == "Title") return sd_bus_message_append(reply, "s", self->title_.c_str());
  if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
  if (name == "WindowId") {
    // The property is a signed 32-bit number. X ids leave the top three bits clear, so they fit
    // without loss.
    return sd_bus_message_append(reply, "i", static_cast<int32_t>(self->window_));
  }
  if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
  if (name == "Menu") return sd_bus_message_append(reply, "o", kMenuPath);
  if (name == "ToolTip") {
    // The struct holds icon name, icon pixmaps, title and text. The icon parts and the text stay
    // empty, so the title is all that the tip shows.
    int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "");
    if (r >= 0) r = sd_bus_message_append(reply, "a(iiay)", 0);
    if (r >= 0) r = sd_bus_message_append(reply, "ss", self->title_.c_str(), "");
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }
  if (name == "IconPixmap") {
    int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (const IconPixmap& icon : self->icons_) {
      if (r < 0) break;
      // The protocol wants ARGB32 in network byte order.
      std::vector<uint8_t> bytes;
      bytes.reserve(icon.pixels.size() * 4);
      for (uint32_t pixel : icon.pixels) {
        // Taking the bytes by shifts gives the same order on any host: 0x80FF0000 becomes 80 FF 00
        // 00, alpha first. A 32 x 32 icon yields 4096 bytes.
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((pixel >> shift) & 0xFF);
      }
      r = sd_bus_message_open_container(reply, 'r', "iiay");
      if (r >= 0) r = sd_bus_message_append(reply, "ii", icon.width, icon.height);
      if (r >= 0) r = sd_bus_message_append_array(reply, 'y', bytes.data(), bytes.size());
      if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
    // The 0 is the element count, which makes an empty array.
    return sd_bus_message_append(reply, "a(iiay)", 0);
  }
  // IconName, OverlayIconName, AttentionIconName, AttentionMovieName: the pixmap stands alone.
  return sd_bus_message_append(reply, "s", "");
}

int StatusNotifierItem::Callbacks::OnItemMethod(sd_bus_message* message, void* data,
                                                sd_bus_error*) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string member = sd_bus_message_get_member(message);
  int32_t x = 0;
  int32_t y = 0;
  if (member == "Activate" || member == "ContextMenu") {
    // The arguments are read for these two members alone; Scroll carries a number and a string, so
    // this read would not fit it. A bad message returns before any reply, and sd-bus answers with
    // the error.
    const int r = sd_bus_message_read(message, "ii", &x, &y);
    if (r < 0) return r;
  }
  // Answer first: the delegate may show windows, and the host should not wait for that.
  const int r = sd_bus_reply_method_return(message, "");
  if (member == "Activate") {
    self->delegate_->OnTrayActivate(x, y);
  } else if (member == "ContextMenu") {
    self->delegate_->OnTrayContextMenu(x, y);
  }
  // SecondaryActivate and Scroll mean nothing to the launcher.
  return r;
}

// Returns the first entry with this id, or null. The root is not an entry, so callers that accept
// it have to test for kRootId themselves.
const StatusNotifierItem::MenuItem* StatusNotifierItem::FindItem(int id) const {
  for (const MenuItem& item : menu_) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

int StatusNotifierItem::Callbacks::AppendItemProperties(StatusNotifierItem* self,
                                                        sd_bus_message* reply, int id) {
  if (id == kRootId) {
    // Tells the host that the root has children to show.
    return sd_bus_message_append(reply, "a{sv}", 1, "children-display", "s", "submenu");
  }
  const MenuItem* item = self->FindItem(id);
  // The 3 must equal the number of key, type and value groups that follow, since a variadic call
  // cannot check it. Entries are all reported as enabled and visible.
  return sd_bus_message_append(reply, "a{sv}", 3, "label", "s", item ? item->label.c_str() : "",
                               "enabled", "b", 1, "visible", "b", 1);
}

// Writes one node as (id, properties, children). For the root it calls itself once per entry; an
// entry gets an empty child list, which ends the recursion. With entries 1 and 2, parent 0 gives
// node 0 holding nodes 1 and 2, while parent 2 gives node 2 alone.
int StatusNotifierItem::Callbacks::AppendMenuItem(StatusNotifierItem* self, sd_bus_message* reply,
                                                  int id) {
  int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_append(reply, "i", id);
  if (r >= 0) r = AppendItemProperties(self, reply, id);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "v");
  if (id == kRootId) {
    for (const MenuItem& item : self->menu_) {
      // Each child is wrapped in a variant, because a D-Bus signature cannot describe a type that
      // contains itself.
      if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
      if (r >= 0) r = AppendMenuItem(self, reply, item.id);
      if (r >= 0) r = sd_bus_message_close_container(reply);
    }
  }
  // Containers close in reverse order: first the child array, then the struct.
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

int StatusNotifierItem::Callbacks::OnMenuProperty(sd_bus*, const char*, const char*,
                                                  const char* property, sd_bus_message* reply,
                                                  void*, sd_bus_error*) {
  const std::string name = property;
  if (name == "Version") return sd_bus_message_append(reply, "u", kMenuVersion);
  if (name == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
  if (name == "Status") return sd_bus_message_append(reply, "s", "normal");
  // Of the properties in kMenuVtable this leaves IconThemePath, an empty list.
  return sd_bus_message_append(reply, "as", 0);
}

// Serves the menu's methods by name. The layout and property branches build a reply that the end
// of the function sends; the others answer by themselves and return. A negative result before any
// answer makes sd-bus send an error instead.
int StatusNotifierItem::Callbacks::OnMenuMethod(sd_bus_message* message, void* data,
                                                sd_bus_error* error) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string member = sd_bus_message_get_member(message);
  auto known = [self](int id) { return id == kRootId || self->FindItem(id) != nullptr; };
  sd_bus_message* reply = nullptr;
  int r = 0;
  if (member == "GetLayout") {
    int32_t parent = 0;
    int32_t depth = 0;
    r = sd_bus_message_read(message, "ii", &parent, &depth);
    if (r < 0) return r;
    if (!known(parent)) {
      return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", parent);
    }
    // The menu never changes, so its revision stays 1.
    r = sd_bus_message_new_method_return(message, &reply);
    if (r >= 0) r = sd_bus_message_append(reply, "u", 1u);
    if (r >= 0) r = AppendMenuItem(self, reply, parent);
  } else if (member == "GetGroupProperties") {
    std::vector<int32_t> ids;
    r = sd_bus_message_enter_container(message, 'a', "i");
    int32_t id = 0;
    while (r >= 0 && (r = sd_bus_message_read(message, "i", &id)) > 0) ids.push_back(id);
    // The read gives 0 at the end of the array, which ends the loop normally; a negative value
    // means a malformed message.
    if (r < 0) return r;
    sd_bus_message_exit_container(message);
    r = sd_bus_message_new_method_return(message, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (int32_t each : ids) {
      // Unknown ids are left out, so one stale id does not spoil the answer for the rest. After a
      // failed append the remaining ids are passed over.
      if (r < 0 || !known(each)) continue;
      r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
      if (r >= 0) r = sd_bus_message_append(reply, "i", each);
      if (r >= 0) r = AppendItemProperties(self, reply, each);
      if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
  } else if (member == "GetProperty") {
    int32_t id = 0;
    const char* name = nullptr;
    r = sd_bus_message_read(message, "is", &id, &name);
    if (r < 0) return r;
    const MenuItem* item = self->FindItem(id);
    const std::string wanted = name ? name : "";
    // The root is refused here as well, since FindItem does not know it.
    if (!item || (wanted != "label" && wanted != "enabled" && wanted != "visible")) {
      return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no property %s of item %d",
                               wanted.c_str(), id);
    }
    r = sd_bus_message_new_method_return(message, &reply);
    if (r >= 0 && wanted == "label")
      r = sd_bus_message_append(reply, "v", "s", item->label.c_str());
    // This leaves enabled and visible, true for each entry just as in AppendItemProperties.
    if (r >= 0 && wanted != "label") r = sd_bus_message_append(reply, "v", "b", 1);
  } else if (member == "Event") {
    int32_t id = 0;
    const char* event = nullptr;
    r = sd_bus_message_read(message, "is", &id, &event);
    if (r < 0) return r;
    // Answered before the delegate runs, so the host does not wait for what the click sets off.
    // Events other than "clicked" are acknowledged and have no effect.
    r = sd_bus_reply_method_return(message, "");
    if (event && std::strcmp(event, "clicked") == 0) {
      if (self->FindItem(id)) {
        self->delegate_->OnTrayMenuItem(id);
      } else {
        QM_LOG(kWarning, "tray: menu event for unknown item %d", id);
      }
    }
    return r;
  } else if (member == "EventGroup") {
    // Clicks are collected first and passed on after the reply has been sent, so the host gets its
    // list of unknown ids without waiting for the delegate.
    std::vector<int32_t> clicked;
    std::vector<int32_t> unknown;
    r = sd_bus_message_enter_container(message, 'a', "(isvu)");
    while (r >= 0 && (r = sd_bus_message_enter_container(message, 'r', "isvu")) > 0) {
      int32_t id = 0;
      const char* event = nullptr;
      r = sd_bus_message_read(message, "is", &id, &event);
      // The event's data and timestamp are not used but must be skipped: sd-bus refuses to leave a
      // container that still has unread content.
      if (r >= 0) r = sd_bus_message_skip(message, "vu");
      if (r >= 0) r = sd_bus_message_exit_container(message);
      if (r < 0) break;
      if (!self->FindItem(id)) {
        unknown.push_back(id);
      } else if (event && std::strcmp(event, "clicked") == 0) {
        clicked.push_back(id);
      }
    }
    if (r < 0) return r;
    r = sd_bus_message_new_method_return(message, &reply);
    // The size is in bytes, 4 for each id, so two unknown ids make 8. With none the array is
    // empty.
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', unknown.data(), unknown.size() * 4);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    if (reply) sd_bus_message_unref(reply);
    for (int32_t id : clicked) self->delegate_->OnTrayMenuItem(id);
    return r;
  } else if (member == "AboutToShow") {
    // False tells the host that it need not fetch the layout again before showing the menu.
    return sd_bus_reply_method_return(message, "b", 0);
  } else if (member == "AboutToShowGroup") {
    // Two empty arrays: no menus to refresh and no unknown ids.
    return sd_bus_reply_method_return(message, "aiai", 0, 0);
  }
  // With a null bus, sd_bus_send uses the one the reply was made for. A reply that failed halfway
  // is not sent, just released, and the negative result goes back to sd-bus.
  if (r >= 0 && reply) r = sd_bus_send(nullptr, reply, nullptr);
  if (reply) sd_bus_message_unref(reply);
  return r;
}

}  // namespace platform
