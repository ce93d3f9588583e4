// The tray icon's StatusNotifierItem and the desktop notifications against a private session bus,
// with a watcher, a host and a notification server of the test's own on a second connection.

#include <systemd/sd-bus.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/desktop_notifications.h"
#include "platform/session_bus.h"
#include "platform/status_notifier_item.h"
#include "platform/testing/fake_desktop_bus.h"
#include "platform/testing/private_session_bus.h"
#include "platform/testing/ui_loop_runner.h"
#include "platform/tests/desktop_bus_fixture.h"
#include "platform/ui_message_loop.h"

namespace platform {
namespace {

using platform_testing::Desktop;
constexpr int kOpenId = 2026;
constexpr int kExitId = 2028;

struct RecordingDelegate : StatusNotifierItem::Delegate {
  void OnTrayAvailability(bool registered) override { availability.push_back(registered); }
  void OnTrayActivate(int x, int y) override { events.push_back("activate " + Pos(x, y)); }
  void OnTrayContextMenu(int x, int y) override { events.push_back("menu " + Pos(x, y)); }
  void OnTrayMenuItem(int id) override { events.push_back("item " + std::to_string(id)); }
  static std::string Pos(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
  std::vector<bool> availability;
  std::vector<std::string> events;
};

class SessionBusTest : public DesktopBusTest {
 protected:
  void TearDown() override {
    item_.reset();
    notifications_.reset();
    DesktopBusTest::TearDown();
  }

  // Calls a method of the item from the desktop's side and serves both ends until the reply.
  // The reply is unreferenced by the caller.
  sd_bus_message* Call(const char* path, const char* interface, const char* member,
                       const std::function<void(sd_bus_message*)>& append) {
    sd_bus_message* call = nullptr;
    EXPECT_GE(
        sd_bus_message_new_method_call(desktop_->bus()->raw(), &call, item_->service_name().c_str(),
                                       path, interface, member),
        0);
    if (append) append(call);
    sd_bus_message* reply = nullptr;
    auto on_reply = [](sd_bus_message* m, void* out, sd_bus_error*) {
      *static_cast<sd_bus_message**>(out) = sd_bus_message_ref(m);
      return 0;
    };
    EXPECT_GE(sd_bus_call_async(desktop_->bus()->raw(), nullptr, call, on_reply, &reply, 0), 0);
    sd_bus_message_unref(call);
    EXPECT_TRUE(RunUntil([&] { return reply != nullptr; }));
    return reply;
  }

  // Whether |name| has an owner on the bus now.
  bool HasOwner(const std::string& name) {
    sd_bus_message* reply = nullptr;
    auto on_reply = [](sd_bus_message* m, void* out, sd_bus_error*) {
      *static_cast<sd_bus_message**>(out) = sd_bus_message_ref(m);
      return 0;
    };
    sd_bus_call_method_async(desktop_->bus()->raw(), nullptr, "org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                             on_reply, &reply, "s", name.c_str());
    RunUntil([&] { return reply != nullptr; });
    int owned = 0;
    sd_bus_message_read(reply, "b", &owned);
    sd_bus_message_unref(reply);
    return owned != 0;
  }

  sd_bus_message* GetProperty(const char* path, const char* interface, const char* name) {
    return Call(path, "org.freedesktop.DBus.Properties", "Get",
                [&](sd_bus_message* m) { sd_bus_message_append(m, "ss", interface, name); });
  }

  std::string StringProperty(const char* name) {
    sd_bus_message* reply =
        GetProperty(StatusNotifierItem::kItemPath, "org.kde.StatusNotifierItem", name);
    const char* value = "";
    char type = 0;
    const char* contents = nullptr;
    sd_bus_message_peek_type(reply, &type, &contents);
    sd_bus_message_enter_container(reply, 'v', contents);
    if (contents && contents[0] == 's') sd_bus_message_read(reply, "s", &value);
    if (contents && contents[0] == 'o') sd_bus_message_read(reply, "o", &value);
    std::string text = value;
    sd_bus_message_unref(reply);
    return text;
  }

  void MakeItem() {
    IconPixmap small{2, 1, {0xFF102030u, 0x80FFFFFFu}};
    IconPixmap large{4, 4, std::vector<uint32_t>(16, 0xFFE8A33Du)};
    item_ = std::make_unique<StatusNotifierItem>(
        app_.get(), &delegate_, "quellmarch-launcher", "Quellmarch", 0x4200001,
        std::vector<IconPixmap>{small, large},
        std::vector<StatusNotifierItem::MenuItem>{{kOpenId, "Open main window"},
                                                  {kExitId, "Exit"}});
    item_->set_reply_timeout_us(300000);
    item_->Start();
  }

  RecordingDelegate delegate_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<DesktopNotifications> notifications_;
};

TEST_F(SessionBusTest, ItemFollowsTheWatcherAsItComesStallsAndGoes) {
  // No watcher yet: refused, so the owner falls back at once.
  MakeItem();
  ASSERT_TRUE(RunUntil([&] { return !delegate_.availability.empty(); }));
  EXPECT_EQ(delegate_.availability, std::vector<bool>{false});
  EXPECT_FALSE(item_->registered());

  // A watcher appearing later gets the item.
  desktop_->StartWatcher();
  ASSERT_TRUE(RunUntil([&] { return item_->registered(); }));
  EXPECT_EQ(desktop_->registered, std::vector<std::string>{item_->service_name()});

  // The watcher going away takes the icon with it.
  desktop_->StopWatcher();
  ASSERT_TRUE(RunUntil([&] { return !item_->registered(); }));
  EXPECT_EQ(delegate_.availability, (std::vector<bool>{false, true, false}));
}

TEST_F(SessionBusTest, StalledWatcherCountsAsNone) {
  desktop_->StartWatcher(/*answer=*/false);
  ASSERT_TRUE(RunUntil([&] { return desktop_->bus()->UniqueName().size() > 0; }));
  MakeItem();
  ASSERT_TRUE(RunUntil([&] { return !delegate_.availability.empty(); }));
  EXPECT_EQ(delegate_.availability, std::vector<bool>{false});
  // The watcher was asked, and kept silent: on a busy machine its side may read the call only
  // after the item has given up on the answer.
  EXPECT_TRUE(RunUntil([&] { return !desktop_->registered.empty(); }));
  EXPECT_EQ(desktop_->registered.size(), 1u);
}

TEST_F(SessionBusTest, HostReadsPropertiesAndIconPixmaps) {
  desktop_->StartWatcher();
  MakeItem();
  ASSERT_TRUE(RunUntil([&] { return item_->registered(); }));
  EXPECT_EQ(StringProperty("Id"), "quellmarch-launcher");
  EXPECT_EQ(StringProperty("Title"), "Quellmarch");
  EXPECT_EQ(StringProperty("Status"), "Active");
  EXPECT_EQ(StringProperty("Menu"), "/MenuBar");

  sd_bus_message* reply =
      GetProperty(StatusNotifierItem::kItemPath, "org.kde.StatusNotifierItem", "IconPixmap");
  ASSERT_GE(sd_bus_message_enter_container(reply, 'v', "a(iiay)"), 0);
  ASSERT_GE(sd_bus_message_enter_container(reply, 'a', "(iiay)"), 0);
  std::vector<std::string> sizes;
  std::vector<uint8_t> first_pixels;
  while (sd_bus_message_enter_container(reply, 'r', "iiay") > 0) {
    int32_t w = 0;
    int32_t h = 0;
    sd_bus_message_read(reply, "ii", &w, &h);
    const void* bytes = nullptr;
    size_t size = 0;
    sd_bus_message_read_array(reply, 'y', &bytes, &size);
    EXPECT_EQ(size, static_cast<size_t>(w * h * 4));
    if (sizes.empty()) {
      first_pixels.assign(static_cast<const uint8_t*>(bytes),
                          static_cast<const uint8_t*>(bytes) + size);
    }
    sizes.push_back(std::to_string(w) + "x" + std::to_string(h));
    sd_bus_message_exit_container(reply);
  }
  sd_bus_message_unref(reply);
  EXPECT_EQ(sizes, (std::vector<std::string>{"2x1", "4x4"}));
  // ARGB in network byte order.
  EXPECT_EQ(first_pixels, (std::vector<uint8_t>{0xFF, 0x10, 0x20, 0x30, 0x80, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SessionBusTest, ActivateContextMenuAndMenuClicks) {
  desktop_->StartWatcher();
  MakeItem();
  ASSERT_TRUE(RunUntil([&] { return item_->registered(); }));
  sd_bus_message_unref(Call(StatusNotifierItem::kItemPath, "org.kde.StatusNotifierItem", "Activate",
                            [](sd_bus_message* m) { sd_bus_message_append(m, "ii", 10, 20); }));
  sd_bus_message_unref(Call(StatusNotifierItem::kItemPath, "org.kde.StatusNotifierItem",
                            "ContextMenu",
                            [](sd_bus_message* m) { sd_bus_message_append(m, "ii", 5, 6); }));

  // The layout: a root with the two items, labels as given.
  sd_bus_message* layout =
      Call(StatusNotifierItem::kMenuPath, "com.canonical.dbusmenu", "GetLayout",
           [](sd_bus_message* m) { sd_bus_message_append(m, "iias", 0, -1, 0); });
  ASSERT_FALSE(sd_bus_message_is_method_error(layout, nullptr));
  uint32_t revision = 0;
  ASSERT_GE(sd_bus_message_read(layout, "u", &revision), 0);
  ASSERT_GE(sd_bus_message_enter_container(layout, 'r', "ia{sv}av"), 0);
  int32_t root = -1;
  sd_bus_message_read(layout, "i", &root);
  EXPECT_EQ(root, 0);
  sd_bus_message_skip(layout, "a{sv}");
  ASSERT_GE(sd_bus_message_enter_container(layout, 'a', "v"), 0);
  std::vector<std::string> children;
  while (sd_bus_message_enter_container(layout, 'v', "(ia{sv}av)") > 0) {
    sd_bus_message_enter_container(layout, 'r', "ia{sv}av");
    int32_t id = 0;
    sd_bus_message_read(layout, "i", &id);
    std::string label;
    sd_bus_message_enter_container(layout, 'a', "{sv}");
    while (sd_bus_message_enter_container(layout, 'e', "sv") > 0) {
      const char* key = nullptr;
      sd_bus_message_read(layout, "s", &key);
      if (std::string(key) == "label") {
        const char* value = nullptr;
        sd_bus_message_read(layout, "v", "s", &value);
        label = value;
      } else {
        sd_bus_message_skip(layout, "v");
      }
      sd_bus_message_exit_container(layout);
    }
    sd_bus_message_exit_container(layout);
    sd_bus_message_skip(layout, "av");
    sd_bus_message_exit_container(layout);
    sd_bus_message_exit_container(layout);
    children.push_back(std::to_string(id) + " " + label);
  }
  sd_bus_message_unref(layout);
  EXPECT_EQ(children, (std::vector<std::string>{"2026 Open main window", "2028 Exit"}));

  auto event = [&](int id, const char* name) {
    return Call(
        StatusNotifierItem::kMenuPath, "com.canonical.dbusmenu", "Event",
        [&](sd_bus_message* m) { sd_bus_message_append(m, "isvu", id, name, "s", "", 0u); });
  };
  sd_bus_message_unref(event(kExitId, "clicked"));
  sd_bus_message_unref(event(kOpenId, "hovered"));
  // Any client may call: unknown ids are answered and ignored, a bad layout request is an error.
  sd_bus_message_unref(event(999, "clicked"));
  sd_bus_message* bad =
      Call(StatusNotifierItem::kMenuPath, "com.canonical.dbusmenu", "GetLayout",
           [](sd_bus_message* m) { sd_bus_message_append(m, "iias", 999, -1, 0); });
  EXPECT_TRUE(sd_bus_message_is_method_error(bad, nullptr));
  sd_bus_message_unref(bad);
  EXPECT_EQ(delegate_.events,
            (std::vector<std::string>{"activate 10,20", "menu 5,6", "item 2028"}));
}

TEST_F(SessionBusTest, ItemNameGoneAfterTheItem) {
  desktop_->StartWatcher();
  MakeItem();
  ASSERT_TRUE(RunUntil([&] { return item_->registered(); }));
  const std::string name = item_->service_name();
  auto has_owner = [&] { return HasOwner(name); };
  EXPECT_TRUE(has_owner());
  item_.reset();
  EXPECT_TRUE(RunUntil([&] { return !has_owner(); }));
}

TEST_F(SessionBusTest, NotificationsAcceptedRefusedStalledOrAbsent) {
  struct Case {
    const char* server;  // "" none
    bool sound_capability;
    const char* sound;
    bool accepted;
  };
  const Case cases[] = {{"ok", true, "/tmp/ding.wav", true},
                        {"ok", false, "/tmp/ding.wav", true},
                        {"ok", false, "", true},
                        {"error", false, "", false},
                        {"stall", false, "", false},
                        {"", false, "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " " + c.sound);
    TearDown();
    SetUp();
    if (*c.server) desktop_->StartNotificationServer(c.server, c.sound_capability);
    ASSERT_TRUE(RunUntil([&] { return desktop_->bus()->UniqueName().size() > 0; }));
    notifications_ = std::make_unique<DesktopNotifications>(app_.get());
    notifications_->set_reply_timeout_us(300000);
    int answers = 0;
    bool accepted = false;
    notifications_->Notify("Title", "Text", c.sound, [&](bool ok) {
      ++answers;
      accepted = ok;
    });
    EXPECT_EQ(answers, 0) << "never answered inside the call";
    ASSERT_TRUE(RunUntil([&] { return answers > 0; }));
    EXPECT_EQ(accepted, c.accepted);
    if (*c.server) {
      // A stalled server's side may read the call only after the answer's time is up.
      EXPECT_TRUE(RunUntil([&] { return !desktop_->notifications.empty(); }));
      ASSERT_EQ(desktop_->notifications.size(), 1u);
      EXPECT_EQ(desktop_->notifications[0]["summary"], "Title");
      EXPECT_EQ(desktop_->notifications[0]["body"], "Text");
      EXPECT_EQ(desktop_->notifications[0]["sound-file"], c.sound);
    }
  }
}

TEST_F(SessionBusTest, BodyGoesEscapedOnlyToAServerThatReadsMarkup) {
  const std::string written = "Patch 0.2 <i>ready</i> & waiting: 5 < 6";
  enum class Server {
    kThere,
    kLater,      // comes only after the first notification was refused
    kMeanwhile,  // takes its name after our first ask went out, before the first notification
  };
  struct Case {
    bool markup;
    Server server;
    const char* expected;
  };
  const Case cases[] = {
      {true, Server::kThere, "Patch 0.2 &lt;i&gt;ready&lt;/i&gt; &amp; waiting: 5 &lt; 6"},
      {false, Server::kThere, "Patch 0.2 <i>ready</i> & waiting: 5 < 6"},
      {true, Server::kLater, "Patch 0.2 &lt;i&gt;ready&lt;/i&gt; &amp; waiting: 5 &lt; 6"},
      {true, Server::kMeanwhile, "Patch 0.2 &lt;i&gt;ready&lt;/i&gt; &amp; waiting: 5 &lt; 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.markup) + " " + std::to_string(static_cast<int>(c.server)));
    TearDown();
    SetUp();
    if (c.server == Server::kThere) desktop_->StartNotificationServer("ok", false, c.markup);
    // Both on the bus, so what we ask goes out at once.
    ASSERT_TRUE(RunUntil(
        [&] { return desktop_->bus()->UniqueName().size() > 0 && app_->UniqueName().size() > 0; }));
    notifications_ = std::make_unique<DesktopNotifications>(app_.get());
    notifications_->set_reply_timeout_us(300000);
    if (c.server == Server::kMeanwhile) {
      // The ask's refusal stays unread on our side while the server comes.
      serve_app_ = false;
      desktop_->StartNotificationServer("ok", false, c.markup);
      ASSERT_TRUE(RunUntil([&] { return HasOwner(platform_testing::kNotifications); }));
      serve_app_ = true;
    }
    std::vector<bool> answers;
    auto record = [&](bool ok) { answers.push_back(ok); };
    // Asked at once, before the capabilities can have come back.
    notifications_->Notify("Update", written, "", record);
    if (c.server == Server::kLater) {
      ASSERT_TRUE(RunUntil([&] { return answers.size() == 1; }));
      EXPECT_FALSE(answers[0]);
      desktop_->StartNotificationServer("ok", false, c.markup);
      ASSERT_TRUE(RunUntil([&] { return HasOwner(platform_testing::kNotifications); }));
      notifications_->Notify("Update", written, "", record);
    }
    ASSERT_TRUE(RunUntil([&] { return desktop_->notifications.size() == 1; }));
    EXPECT_EQ(desktop_->notifications[0]["body"], c.expected);
    // The title is never markup.
    EXPECT_EQ(desktop_->notifications[0]["summary"], "Update");
  }
}

// The bus refuses a whole message over one noncharacter or malformed byte: a balloon whose text
// holds some (the game's UTF-16 allows them) still shows, each of them as U+FFFD.
TEST_F(SessionBusTest, NoncharactersAndMalformedBytesGoAsReplacementCharacters) {
  desktop_->StartNotificationServer("ok", true);
  ASSERT_TRUE(RunUntil([&] { return desktop_->bus()->UniqueName().size() > 0; }));
  notifications_ = std::make_unique<DesktopNotifications>(app_.get());
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case {
    std::string written;
    std::string shown;
  };
  const Case cases[] = {
      {"a\xEF\xBF\xBE"
       "b",
       "a" + kReplacement + "b"},                                        // U+FFFE
      {"\xEF\xBF\xBF", kReplacement},                                    // U+FFFF
      {"\xEF\xB7\x90 \xEF\xB7\xAF", kReplacement + " " + kReplacement},  // U+FDD0, U+FDEF
      {"\xF0\x9F\xBF\xBE", kReplacement},                                // U+1FFFE
      {"\xF4\x8F\xBF\xBF", kReplacement},                                // U+10FFFF
      {"\xFF ok \xC3", kReplacement + " ok " + kReplacement},            // malformed bytes
      // U+FDCF, U+FDF0, U+FFFD and U+1F3AE are characters: they stay.
      {"\xEF\xB7\x8F \xEF\xB7\xB0 \xEF\xBF\xBD \xF0\x9F\x8E\xAE",
       "\xEF\xB7\x8F \xEF\xB7\xB0 \xEF\xBF\xBD \xF0\x9F\x8E\xAE"},
  };
  // Numbered, since the server may answer them in any order.
  std::vector<bool> answers;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string written = std::to_string(i) + ":" + cases[i].written;
    notifications_->Notify(written, written, written, [&](bool ok) { answers.push_back(ok); });
  }
  ASSERT_TRUE(RunUntil([&] { return answers.size() == std::size(cases); }));
  EXPECT_EQ(std::count(answers.begin(), answers.end(), true), std::ssize(cases));
  std::map<std::string, std::map<std::string, std::string>> bySummary;
  for (const auto& shown : desktop_->notifications) bySummary[shown.at("summary")] = shown;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string shown = std::to_string(i) + ":" + cases[i].shown;
    SCOPED_TRACE(shown);
    ASSERT_EQ(bySummary.count(shown), 1u);
    EXPECT_EQ(bySummary[shown]["body"], shown);
    EXPECT_EQ(bySummary[shown]["sound-file"], shown);
  }
}

// A watcher started after the item takes its name a moment before it puts up its object, and
// refuses the first registration; the item asks again until the watcher takes it, and again when
// the watcher is started anew. The retries run on the thread's UI loop, which serves both
// connections here.
TEST(StatusNotifierRetryTest, AWatcherThatPutsUpItsObjectLateGetsTheItemAndAgainAfterARestart) {
  platform_testing::PrivateSessionBus daemon;
  ASSERT_TRUE(daemon.Start());
  base::UIMessageLoop loop;
  std::unique_ptr<SessionBus> app = SessionBus::Connect();
  ASSERT_TRUE(app);
  Desktop desktop(SessionBus::Connect());
  ASSERT_TRUE(desktop.bus());
  RecordingDelegate delegate;
  desktop.TakeWatcherName();
  StatusNotifierItem item(app.get(), &delegate, "quellmarch-launcher", "Quellmarch", 0, {},
                          {{kOpenId, "Open main window"}});
  item.Start();
  ASSERT_TRUE(platform_testing::RunLoopUntil(
      loop, [&] { return desktop.register_calls >= 1 && !delegate.availability.empty(); }));
  EXPECT_FALSE(item.registered());
  desktop.ExportWatcher();
  ASSERT_TRUE(platform_testing::RunLoopUntil(loop, [&] { return item.registered(); }));
  // The owner heard each change once, not each refused attempt.
  EXPECT_EQ(delegate.availability, (std::vector<bool>{false, true}));

  desktop.StopWatcher();
  ASSERT_TRUE(platform_testing::RunLoopUntil(loop, [&] { return !item.registered(); }));
  desktop.TakeWatcherName();
  ASSERT_TRUE(platform_testing::RunLoopUntil(loop, [&] { return item.registered(); }));
  EXPECT_EQ(desktop.registered.size(), 2u);
  EXPECT_EQ(delegate.availability, (std::vector<bool>{false, true, false, true}));
}

TEST_F(SessionBusTest, NoBusAddressNoConnection) {
  const std::string saved = daemon_.address();
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_FALSE(SessionBus::Connect());
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  EXPECT_FALSE(SessionBus::Connect());
  setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
}

}  // namespace
}  // namespace platform
