/*
 * Checks that desktop preferences reach registry reads through TDesktopSettings, and when the
 * session bus lookup gets disabled. The fixture starts a private message bus, so a FakePortal
 * built after it answers there in place of a real desktop. A test then starts the settings object,
 * installs it as the registry fallback and reads keys the store does not hold, so the values seen
 * come from the portal. Signals take effect some time later, so the tests poll Updates before
 * checking. The last test needs no fixture: it changes environment variables and looks at what
 * SkipHopelessBusAutolaunch leaves in them.
 */
#include "platform/sys/linux/desktop_settings.h"

#include "platform/sys/linux/regstore.h"
#include "platform/sys/saved_env.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace sys {
namespace {

namespace fs = std::filesystem;

// GDBus checks calls against this description before the handler runs: a method not listed is
// refused, and the arguments are known to be two strings. That is why the handler unpacks them
// without looking at the method name.
const char* kXml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

// A stand-in for the desktop's settings portal on a private session bus.
class FakePortal {
 public:
  // Returns once the bus name is owned, or after about a second (500 waits of 2 ms) without it.
  // Tests assert named first to tell the two apart.
  explicit FakePortal(guint32 scheme) : scheme(scheme) {
    ctx = g_main_context_new();
    loop = g_main_loop_new(ctx, FALSE);
    thread = std::thread([this] {
      // GDBus delivers method calls and name callbacks to the context that is the thread's default
      // when they are registered. Without this push they would go to the global context, which
      // nothing here runs.
      g_main_context_push_thread_default(ctx);
      gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      // A connection of its own, not the process-wide one g_bus_get shares, so it can be closed
      // below without cutting off other users of the bus in this process.
      bus = g_dbus_connection_new_for_address_sync(
          address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      g_free(address);
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vt = {
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
             GDBusMethodInvocation* inv, gpointer self) {
            auto* p = static_cast<FakePortal*>(self);
            const gchar *ns, *key;
            g_variant_get(params, "(&s&s)", &ns, &key);
            // The key alone picks the first three answers; high-contrast also needs its namespace
            // to match. A setting left at -1 falls through to the NotFound error.
            if (std::string(key) == "color-scheme")  // the older portals' doubly wrapped form
              g_dbus_method_invocation_return_value(
                  inv, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(p->scheme))));
            else if (std::string(key) == "accent-color")
              g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", g_variant_new("(ddd)", 1.0, 0.5, 0.0)));
            else if (std::string(key) == "contrast" && p->contrast >= 0)
              g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", g_variant_new_uint32(guint32(p->contrast))));
            else if (std::string(ns) == "org.gnome.desktop.a11y.interface" && std::string(key) == "high-contrast" &&
                     p->gnomeHighContrast >= 0)
              g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", g_variant_new_boolean(p->gnomeHighContrast)));
            else
              g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.portal.Error.NotFound", "no");
          },
          nullptr, nullptr, {}};
      // The object is registered before the name is requested, so a client that finds the name
      // owned can already call Read.
      g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vt, this,
                                        nullptr, nullptr);
      g_dbus_node_info_unref(info);
      owner = g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                                           [](GDBusConnection*, const gchar*, gpointer self) {
                                             static_cast<FakePortal*>(self)->named = true;
                                           },
                                           nullptr, this, nullptr);
      g_main_loop_run(loop);
      g_bus_unown_name(owner);
      // Callbacks still queued on the context run now, while the connection and this object exist.
      while (g_main_context_iteration(ctx, FALSE)) {
      }
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
      g_main_context_pop_thread_default(ctx);
    });
    for (int i = 0; i < 500 && !named; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~FakePortal() {
    // The quit runs on the portal's thread, inside its loop. The join has to come before the
    // unrefs, because that thread goes on using the context for its own cleanup after the loop
    // ends.
    g_main_context_invoke(ctx, [](gpointer l) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    }, loop);
    thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(ctx);
  }
  void Change(guint32 newScheme) { Change("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(newScheme)); }
  // Sends the signal and leaves the fields alone: after Change(2) a Read still answers the scheme
  // given at construction, so a test sees the new value through the signal. The floating value is
  // consumed by the new tuple.
  void Change(const char* ns, const char* key, GVariant* value) {
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                  "SettingChanged", g_variant_new("(ssv)", ns, key, value), nullptr);
  }
  // Set on the portal's thread and polled from the test's, hence atomic.
  std::atomic<bool> named{false};
  guint32 scheme;
  int contrast = -1, gnomeHighContrast = -1;  // -1: the portal has no such setting

 private:
  GMainContext* ctx;
  GMainLoop* loop;
  // Written by the portal's thread before named turns true. Change uses it from the test's thread,
  // so named must have been seen first.
  GDBusConnection* bus = nullptr;
  guint owner = 0;
  std::thread thread;
};

class DesktopSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Points DBUS_SESSION_BUS_ADDRESS at the new daemon. The portal finds its bus through that
    // variable, so it must be built after this call.
    g_test_dbus_up(bus);
    dir = fs::path(::testing::TempDir()) / ("desk_" + std::to_string(getpid()));
    fs::remove_all(dir);
    store = std::make_unique<TRegistryFileStore>(dir.string());
  }
  void TearDown() override {
    // The fallback is global, so it is cleared while the bus still runs and does not leak into the
    // next test.
    SetRegistryFallback(nullptr);
    g_test_dbus_down(bus);
    g_object_unref(bus);
    fs::remove_all(dir);
  }
  // Gives -1 when the key or the value is missing, which keeps "no answer" apart from 0 (dark) and
  // 1 (light).
  int ReadLight() {
    TRegistry r(KEY_READ, store.get());
    if (!r.OpenKeyReadOnly(kPersonalizeKey) || !r.ValueExists("AppsUseLightTheme")) return -1;
    return r.ReadInteger("AppsUseLightTheme");
  }
  GTestDBus* bus = nullptr;
  fs::path dir;
  std::unique_ptr<TRegistryStore> store;
};

TEST_F(DesktopSettingsTest, TheRegistryAnswersFromThePortalAndFollowsItsSignal) {
  FakePortal portal(1);  // prefers dark
  ASSERT_TRUE(portal.named);
  auto desk = TDesktopSettings::Start(2000);
  SetRegistryFallback(desk);
  EXPECT_EQ(desk->PreferDark(), std::optional<bool>(true));
  EXPECT_EQ(ReadLight(), 0);
  TRegistry dwm(KEY_READ, store.get());
  ASSERT_TRUE(dwm.OpenKeyReadOnly(kDwmKey));
  // The portal's accent (1.0, 0.5, 0.0) becomes red FF, green 80 (127.5 rounded up) and blue 00.
  // The cast is needed because the set top byte makes the integer negative.
  EXPECT_EQ(static_cast<std::uint32_t>(dwm.ReadInteger("AccentColor")), 0xFF0080FFu);  // orange, as $AABBGGRR

  // Taken before the signal is sent; read afterwards, it might already include the update, and the
  // loop would wait for one that never comes.
  int before = desk->Updates();
  portal.Change(2);  // the desktop switches to light
  for (int i = 0; i < 500 && desk->Updates() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(ReadLight(), 1);

  // A value stored in the registry wins over the desktop's.
  TRegistry w(KEY_ALL_ACCESS, store.get());
  ASSERT_TRUE(w.OpenKey(kPersonalizeKey, true));
  // The desktop says 1 at this point, so a 0 can come from nowhere but the store.
  w.WriteInteger("AppsUseLightTheme", 0);
  EXPECT_EQ(ReadLight(), 0);
}

// High contrast as the system keeps it (the flags as text, the lowest bit on) from the portal's
// contrast preference or GNOME's own setting, whichever says on, following both signals.
TEST_F(DesktopSettingsTest, HighContrastFromThePortalOrGnome) {
  FakePortal portal(2);
  // Both are set before the settings object starts, since assigning them sends no signal.
  portal.contrast = 0;
  portal.gnomeHighContrast = 0;
  ASSERT_TRUE(portal.named);
  auto desk = TDesktopSettings::Start(2000);
  SetRegistryFallback(desk);
  auto flags = [&]() -> std::string {
    TRegistry r(KEY_READ, store.get());
    if (!r.OpenKeyReadOnly(kHighContrastKey) || !r.ValueExists("Flags")) return "-";
    return r.ReadString("Flags");
  };
  EXPECT_EQ(flags(), "126");
  EXPECT_EQ(desk->HighContrast(), std::optional<bool>(false));
  // The rows build on each other, so their order matters: GNOME on, portal on as well, GNOME off
  // while the portal still holds the flags at 127, then the portal off, which clears the lowest
  // bit and gives 126.
  struct TCase {
    const char* ns;
    const char* key;
    bool on;
    const char* flags;
  } cases[] = {{"org.gnome.desktop.a11y.interface", "high-contrast", true, "127"},
               {"org.freedesktop.appearance", "contrast", true, "127"},
               {"org.gnome.desktop.a11y.interface", "high-contrast", false, "127"},
               {"org.freedesktop.appearance", "contrast", false, "126"}};
  for (const TCase& c : cases) {
    const int before = desk->Updates();
    portal.Change(c.ns, c.key,
                  std::string(c.key) == "contrast" ? g_variant_new_uint32(c.on ? 1 : 0) : g_variant_new_boolean(c.on));
    // When the count does not move the wait simply runs out, and the flags are checked either way.
    for (int i = 0; i < 500 && desk->Updates() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(flags(), c.flags) << c.key << " " << c.on;
  }
}

// The bus is up but nobody owns the portal's name. Both preferences must stay empty and the
// registry value absent, not filled with a default.
TEST_F(DesktopSettingsTest, WithoutAPortalNothingIsAnswered) {
  auto desk = TDesktopSettings::Start(2000);
  SetRegistryFallback(desk);
  EXPECT_FALSE(desk->PreferDark().has_value());
  EXPECT_FALSE(desk->HighContrast().has_value());
  EXPECT_EQ(ReadLight(), -1);
}

TEST(SessionBusAutolaunch, IsSkippedOnlyWhereNoBusCanBeHad) {
  SavedEnv env({"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "PATH"});
  const fs::path dir = fs::path(::testing::TempDir()) / ("autolaunch_" + std::to_string(getpid()));
  fs::remove_all(dir);
  const fs::path withBus = dir / "run-bus", withoutBus = dir / "run-none", bin = dir / "bin", launcherBin = dir / "lbin";
  for (const auto& d : {withBus, withoutBus, bin, launcherBin}) fs::create_directories(d);
  // A bus socket as a running session bus leaves it.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (withBus / "bus").c_str());
  // Binding is what creates the socket file. Nothing listens on it, so the case rests on the file
  // being there and not on a connection.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::ofstream(launcherBin / "dbus-launch") << "#!/bin/sh\n";
  fs::permissions(launcherBin / "dbus-launch", fs::perms::owner_all);
  // This folder is not among those created above, so the path names no file.
  const std::string noLauncher = (dir / "nowhere" / "dbus-launch").string();

  // Each row differs in one input from "no bus and no launcher", the plain case that ends in
  // "disabled:", so a failing row points at the condition that was misjudged.
  struct Case {
    const char* name;
    const char* address;  // null: unset
    fs::path runtime, path;
    std::string launcher;
    const char* expected;  // the address afterwards; null: still unset
  } cases[] = {
      {"an address is set", "unix:path=/some/bus", withoutBus, bin, noLauncher, "unix:path=/some/bus"},
      {"the runtime folder has a bus", nullptr, withBus, bin, noLauncher, nullptr},
      {"a launcher is on PATH", nullptr, withoutBus, launcherBin, noLauncher, nullptr},
      {"the library's launcher exists", nullptr, withoutBus, bin, (launcherBin / "dbus-launch").string(), nullptr},
      {"no bus and no launcher", nullptr, withoutBus, bin, noLauncher, "disabled:"},
      {"an empty address counts as none", "", withoutBus, bin, noLauncher, "disabled:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Unset and empty are separate inputs here, though both are expected to end as "disabled:"
    // when there is no bus or launcher.
    c.address ? setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1) : unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
    setenv("PATH", c.path.c_str(), 1);
    SkipHopelessBusAutolaunch(c.launcher.c_str());
    const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (c.expected)
      EXPECT_STREQ(now, c.expected);
    else
      EXPECT_EQ(now, nullptr);
  }
  // The address set fails at once, without starting anything.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  GError* err = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  // Connecting is tried if the lookup yields an address, so err is filled by one call at most,
  // whichever of the two fails.
  GDBusConnection* bus = address ? g_dbus_connection_new_for_address_sync(
                                       address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, &err)
                                 : nullptr;
  EXPECT_EQ(bus, nullptr);
  EXPECT_NE(err, nullptr);
  g_clear_error(&err);
  g_free(address);
  close(fd);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace sys
