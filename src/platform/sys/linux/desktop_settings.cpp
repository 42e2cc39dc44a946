/*
 * Follows the desktop's appearance over D-Bus and answers it as Windows registry values under
 * HKEY_CURRENT_USER. Start launches a worker thread that subscribes to the settings portal, reads
 * the current values, marks the object ready and then runs a GLib loop for later changes. The
 * first reads and the change signals both end in Take, or in TakeAccessibility for the
 * accessibility bus, which store values under FMutex. Readers on other threads wait once, up to a
 * deadline, for the first answers and then take whatever is known. Prepare the environment before
 * following the settings, because the worker looks up the session bus address.
 */
#include "platform/sys/linux/desktop_settings.h"

#include <gio/gio.h>

#include "platform/sys/strings.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kIface = "org.freedesktop.portal.Settings";
// The appearance and interface namespaces serve twice: as the first-argument filter of a signal
// subscription and as the namespace Take compares, so both uses must keep the same text.
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kInterface = "org.gnome.desktop.interface";
constexpr const char* kA11yInterface = "org.gnome.desktop.a11y.interface";
constexpr const char* kA11yBus = "org.a11y.Bus";
constexpr const char* kA11yPath = "/org/a11y/bus";
constexpr const char* kA11yStatus = "org.a11y.Status";

// Compares value names as well as key paths.
bool SamePath(const std::string& a, const char* b) { return SameTextAscii(a, b); }

// Lays the number out low byte first, as REG_DWORD data is stored: 0xFF0080FF becomes FF 80 00 FF.
TRegValue Dword(const char* name, std::uint32_t v) {
  return {name, REG_DWORD, {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}};
}

// Older portals wrap the value in one variant more.
GVariant* Unwrap(GVariant* v) {
  // Starts with a reference of its own, so the result must be unreferenced by the caller even when
  // nothing was wrapped, and the caller's variant stays untouched.
  GVariant* cur = g_variant_ref(v);
  while (g_variant_is_of_type(cur, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(cur);
    g_variant_unref(cur);
    cur = inner;
  }
  return cur;
}
}  // namespace

// Gives the process a bus address that leads nowhere when no sign of a session bus or of a way to
// launch one is found. GLib then fails at once instead of trying to launch a bus. A variable that
// is set but empty counts as missing.
void SkipHopelessBusAutolaunch(const char* launcher) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return;
  struct stat st;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
    return;
  if (launcher && access(launcher, X_OK) == 0) return;
  if (gchar* found = g_find_program_in_path("dbus-launch")) {
    g_free(found);
    return;
  }
  // The last argument allows overwriting, which is needed when the variable exists but is empty.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

// What the worker and its owner share. The context and loop are made before the thread starts and
// freed after it is joined; the bus and the subscriptions are touched by the worker alone.
struct TDesktopSettings::Impl {
  std::thread thread;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  guint interfaceSubscription = 0;
  guint a11yInterfaceSubscription = 0;
  guint a11ySubscription = 0;
  // Guards only ready; the settings themselves are under FMutex.
  std::mutex m;
  std::condition_variable cv;
  // Set once the first portal reads are over, whether they succeeded, failed or had no bus to ask.
  bool ready = false;
  std::chrono::steady_clock::time_point deadline;  // of the first answer
  // Lets the wait for the first answer happen once per object, so a silent desktop delays the
  // program a single time.
  std::once_flag awaited;
};

TDesktopSettings::TDesktopSettings() : FImpl(std::make_unique<Impl>()) {}

// Stores one setting, from a first read or a change signal. A value of an unexpected type leaves
// the stored one as it was, and unknown names are ignored.
void TDesktopSettings::Take(const std::string& ns, const std::string& key, void* variant) {
  if (ns == kInterface && key == "icon-theme") {
    GVariant* v = Unwrap(static_cast<GVariant*>(variant));
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
      std::lock_guard lk(FMutex);
      FIconTheme = g_variant_get_string(v, nullptr);
    }
    g_variant_unref(v);
    return;
  }
  if (ns == kA11yInterface && key == "high-contrast") {
    GVariant* v = Unwrap(static_cast<GVariant*>(variant));
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) {
      std::lock_guard lk(FMutex);
      FGnomeHighContrast = g_variant_get_boolean(v) != FALSE;
      ++FUpdates;
    }
    g_variant_unref(v);
    return;
  }
  if (ns != kAppearance) return;
  GVariant* v = Unwrap(static_cast<GVariant*>(variant));
  std::lock_guard lk(FMutex);
  if (key == "contrast" && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
    // 1 = higher contrast, 0 = no preference.
    FContrast = g_variant_get_uint32(v) == 1;
    ++FUpdates;
  }
  if (key == "color-scheme" && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
    // 1 = prefer dark, 2 = prefer light, 0 = no preference (light, like the system default).
    FDark = g_variant_get_uint32(v) == 1;
    ++FUpdates;
  } else if (key == "accent-color" && g_variant_is_of_type(v, G_VARIANT_TYPE("(ddd)"))) {
    double r, g, b;
    g_variant_get(v, "(ddd)", &r, &g, &b);
    auto in = [](double x) { return x >= 0.0 && x <= 1.0; };
    // Components outside 0 to 1 drop the stored colour; a NaN fails both comparisons and does the
    // same.
    if (in(r) && in(g) && in(b)) {
      auto c = [](double x) { return static_cast<std::uint32_t>(x * 255.0 + 0.5); };
      // Packs the colour with red in the lowest byte and full alpha on top. For (1.0, 0.5, 0.0),
      // rounding gives 255, 128 and 0, hence 0xFF0080FF.
      FAccent = 0xFF000000u | (c(b) << 16) | (c(g) << 8) | c(r);
    } else {
      FAccent.reset();  // out of range means the desktop has none
    }
    ++FUpdates;
  }
  g_variant_unref(v);
}

namespace {
// Runs on the worker thread, from its loop. The type check comes first because g_variant_get needs
// a matching format.
void OnChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
               gpointer self) {
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar *ns, *key;
  GVariant* value;
  // The two strings are borrowed from params and live as long as it does; value is a new reference
  // and must be released.
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  static_cast<TDesktopSettings*>(self)->Take(ns, key, value);
  g_variant_unref(value);
}

void OnA11yChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                   gpointer self) {
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  GVariant* changed = g_variant_get_child_value(params, 1);
  GVariantIter it;
  g_variant_iter_init(&it, changed);
  const gchar* name;
  GVariant* value;
  // This iterator call hands out a new reference to value each round, unlike g_variant_iter_loop,
  // so the body must release it; name is borrowed.
  while (g_variant_iter_next(&it, "{&sv}", &name, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
      static_cast<TDesktopSettings*>(self)->TakeAccessibility(name, g_variant_get_boolean(value));
    g_variant_unref(value);
  }
  g_variant_unref(changed);
}

// The accessibility bus's launcher is asked, never started: a desktop without it has nobody to
// serve.
void ReadAccessibility(GDBusConnection* bus, TDesktopSettings* self) {
  for (const char* name : {"IsEnabled", "ScreenReaderEnabled"}) {
    GVariant* r = g_dbus_connection_call_sync(bus, kA11yBus, kA11yPath, "org.freedesktop.DBus.Properties", "Get",
                                              g_variant_new("(ss)", kA11yStatus, name), G_VARIANT_TYPE("(v)"),
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
    if (!r) {
      // No answer counts as not in use, so a desktop lacking the service reads the same as one
      // with accessibility off.
      self->TakeAccessibility(name, false);
      continue;
    }
    GVariant* v;
    g_variant_get(r, "(v)", &v);
    self->TakeAccessibility(name, g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v));
    g_variant_unref(v);
    g_variant_unref(r);
  }
}

// Asks the portal for one value, for at most a second. On failure nothing is stored, so the
// setting stays unknown rather than becoming false.
void ReadInitial(GDBusConnection* bus, TDesktopSettings* self, const char* key, const char* ns = kAppearance) {
  GError* err = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, kPortal, kPath, kIface, "Read", g_variant_new("(ss)", ns, key),
                                            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &err);
  if (!r) {
    g_clear_error(&err);
    return;
  }
  GVariant* v;
  g_variant_get(r, "(v)", &v);
  self->Take(ns, key, v);
  g_variant_unref(v);
  g_variant_unref(r);
}
}  // namespace

// Compares each colon-separated part of the variable: "ubuntu:GNOME" is tried as "ubuntu", then as
// "GNOME".
bool DesktopIs(const char* name) {
  const char* d = std::getenv("XDG_CURRENT_DESKTOP");
  if (!d) return false;
  std::string all = d;
  for (size_t at = 0; at <= all.size();) {
    size_t end = all.find(':', at);
    if (end == std::string::npos) end = all.size();
    if (SameTextAscii(all.substr(at, end - at), name)) return true;
    at = end + 1;
  }
  return false;
}

// Returns a string setting, or empty when the desktop is not listed, the schema or key is absent,
// or the value is not a string.
std::string GnomeDesktopSetting(const char* schemaId, const char* key) {
  if (!(DesktopIs("GNOME") || DesktopIs("Unity") || DesktopIs("Budgie") || DesktopIs("Cinnamon") || DesktopIs("MATE")))
    return "";
  // Read only where the desktop has the schema: elsewhere GSettings would warn and remember nothing.
  GSettingsSchemaSource* src = g_settings_schema_source_get_default();
  if (!src) return "";
  GSettingsSchema* schema = g_settings_schema_source_lookup(src, schemaId, TRUE);
  if (!schema) return "";
  std::string out;
  // GSettings treats reading an unknown key as a fatal error, so the key is looked up in the
  // schema first.
  if (g_settings_schema_has_key(schema, key)) {
    GSettings* gs = g_settings_new_full(schema, nullptr, nullptr);
    GVariant* v = g_settings_get_value(gs, key);
    if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(v, nullptr);
    if (v) g_variant_unref(v);
    g_object_unref(gs);
  }
  g_settings_schema_unref(schema);
  return out;
}

// In dark mode an empty dark picture falls back to the ordinary one.
std::string DesktopWallpaperFile(bool dark) {
  std::string uri;
  if (dark) uri = GnomeDesktopSetting("org.gnome.desktop.background", "picture-uri-dark");
  if (uri.empty()) uri = GnomeDesktopSetting("org.gnome.desktop.background", "picture-uri");
  if (uri.empty()) return "";
  std::string path;
  if (uri[0] == '/') {
    path = uri;
  } else {
    gchar* p = g_filename_from_uri(uri.c_str(), nullptr, nullptr);  // file: addresses only
    if (!p) return "";
    path = p;
    g_free(p);
  }
  return access(path.c_str(), R_OK) == 0 ? path : "";
}

// Returns without waiting for the bus; the wait is left to the first reader.
std::shared_ptr<TDesktopSettings> TDesktopSettings::Start(int initialWaitMs) {
  std::shared_ptr<TDesktopSettings> s(new TDesktopSettings);
  Impl& im = *s->FImpl;
  // Counted from here, not from the first question: with 300 ms allowed, a reader that comes 100
  // ms later waits at most 200 ms.
  im.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(initialWaitMs);
  im.context = g_main_context_new();
  im.loop = g_main_loop_new(im.context, FALSE);
  // The thread holds a plain pointer because a shared one would keep the object alive for as long
  // as the loop runs, and the destructor that ends the loop would never be reached. The destructor
  // joins the thread, so the pointer outlives its use.
  TDesktopSettings* self = s.get();
  im.thread = std::thread([self] {
    Impl& im = *self->FImpl;
    // Signal callbacks are delivered to the context that is the thread's default at subscription,
    // so this must precede the subscriptions. It also makes this thread the context's owner, which
    // the destructor relies on.
    g_main_context_push_thread_default(im.context);
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (address) {
      // A connection of our own, so that closing it at the end leaves nobody else's bus behind.
      im.bus = g_dbus_connection_new_for_address_sync(
          address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &err);
      g_free(address);
    }
    g_clear_error(&err);
    if (im.bus) {
      // Subscribes before reading, so a change made during the read is queued and delivered once
      // the loop runs, instead of being missed.
      im.subscription = g_dbus_connection_signal_subscribe(im.bus, kPortal, kIface, "SettingChanged", kPath, kAppearance,
                                                           G_DBUS_SIGNAL_FLAGS_NONE, OnChanged, self, nullptr);
      ReadInitial(im.bus, self, "color-scheme");
      ReadInitial(im.bus, self, "accent-color");
      im.interfaceSubscription = g_dbus_connection_signal_subscribe(
          im.bus, kPortal, kIface, "SettingChanged", kPath, kInterface, G_DBUS_SIGNAL_FLAGS_NONE, OnChanged, self, nullptr);
      ReadInitial(im.bus, self, "icon-theme", kInterface);
      // Needs no subscription of its own: contrast belongs to the appearance namespace subscribed
      // to above.
      ReadInitial(im.bus, self, "contrast");
      im.a11yInterfaceSubscription = g_dbus_connection_signal_subscribe(
          im.bus, kPortal, kIface, "SettingChanged", kPath, kA11yInterface, G_DBUS_SIGNAL_FLAGS_NONE, OnChanged, self, nullptr);
      ReadInitial(im.bus, self, "high-contrast", kA11yInterface);
    }
    {
      std::lock_guard lk(im.m);
      // Set without a bus too, or the destructor would wait forever.
      im.ready = true;
    }
    im.cv.notify_all();
    if (im.bus) {
      // Accessibility is asked after the readers are released, so a slow answer here does not hold
      // up the appearance values.
      im.a11ySubscription = g_dbus_connection_signal_subscribe(
          im.bus, kA11yBus, "org.freedesktop.DBus.Properties", "PropertiesChanged", kA11yPath, kA11yStatus,
          G_DBUS_SIGNAL_FLAGS_NONE, OnA11yChanged, self, nullptr);
      ReadAccessibility(im.bus, self);
      g_main_loop_run(im.loop);
    }
    if (im.bus) {
      g_dbus_connection_signal_unsubscribe(im.bus, im.a11ySubscription);
      g_dbus_connection_signal_unsubscribe(im.bus, im.interfaceSubscription);
      g_dbus_connection_signal_unsubscribe(im.bus, im.a11yInterfaceSubscription);
      g_dbus_connection_signal_unsubscribe(im.bus, im.subscription);
      g_dbus_connection_close_sync(im.bus, nullptr, nullptr);
      g_object_unref(im.bus);
      im.bus = nullptr;
    }
    g_main_context_pop_thread_default(im.context);
  });
  return s;
}

// Every reader passes here before taking FMutex, which the worker needs to store the answers being
// awaited. Once the deadline has passed, readers go on with what has arrived, and later answers
// show up in later reads.
void TDesktopSettings::AwaitFirstAnswer() const {
  Impl& im = *FImpl;
  std::call_once(im.awaited, [&im] {
    std::unique_lock lk(im.m);
    im.cv.wait_until(lk, im.deadline, [&] { return im.ready; });
  });
}

TDesktopSettings::~TDesktopSettings() {
  Impl& im = *FImpl;
  if (im.thread.joinable()) {
    {
      std::unique_lock lk(im.m);
      im.cv.wait(lk, [&] { return im.ready; });  // the loop may not be running before this
    }
    GMainLoop* loop = im.loop;
    // By now the worker has acquired the context, so while it holds it the quit is queued there
    // and takes effect even if the loop has yet to start. Called directly before g_main_loop_run,
    // it would be lost, since running marks the loop as running again. Without a bus there is no
    // loop to stop, and the join simply returns.
    g_main_context_invoke(im.context, [](gpointer l) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    }, loop);
    im.thread.join();
  }
  if (im.loop) g_main_loop_unref(im.loop);
  if (im.context) g_main_context_unref(im.context);
}

std::optional<bool> TDesktopSettings::PreferDark() const {
  AwaitFirstAnswer();
  std::lock_guard lk(FMutex);
  return FDark;
}

std::optional<std::uint32_t> TDesktopSettings::AccentColor() const {
  AwaitFirstAnswer();
  std::lock_guard lk(FMutex);
  return FAccent;
}

// Stores one of the two flags and notifies the watcher if either is on afterwards. The watcher can
// therefore be called repeatedly, even when one flag goes off while the other stays on.
void TDesktopSettings::TakeAccessibility(const char* name, bool on) {
  std::function<void()> call;
  {
    std::lock_guard lk(FMutex);
    if (std::strcmp(name, "IsEnabled") == 0) FIsEnabled = on;
    else if (std::strcmp(name, "ScreenReaderEnabled") == 0) FScreenReader = on;
    else return;
    if (FIsEnabled || FScreenReader) call = FAccessibilityWatch;
  }
  // Called on a copy after the lock is released, so the watcher may use methods that take FMutex.
  if (call) call();
}

// Stores the callback and reads the flags under one lock, so accessibility turned on at that
// moment is not missed. The callback may run at once on the caller's thread and later on the
// worker's.
void TDesktopSettings::WatchAccessibility(std::function<void()> OnInUse) {
  bool now;
  {
    std::lock_guard lk(FMutex);
    FAccessibilityWatch = OnInUse;
    now = FIsEnabled || FScreenReader;
  }
  if (now && OnInUse) OnInUse();
}

std::optional<std::string> TDesktopSettings::IconTheme() const {
  AwaitFirstAnswer();
  std::lock_guard lk(FMutex);
  return FIconTheme;
}

// Either source being on is enough: a portal answer of false with GNOME's own setting true gives
// true. No value means neither has answered.
std::optional<bool> TDesktopSettings::HighContrast() const {
  AwaitFirstAnswer();
  std::lock_guard lk(FMutex);
  if (!FContrast && !FGnomeHighContrast) return std::nullopt;
  return FContrast.value_or(false) || FGnomeHighContrast.value_or(false);
}

// Grows with each accepted scheme, accent or contrast report, even one that repeats the stored
// value; the icon theme and accessibility flags do not count.
int TDesktopSettings::Updates() const {
  AwaitFirstAnswer();
  std::lock_guard lk(FMutex);
  return FUpdates;
}

// A key exists only while a setting behind it is known, so an unknown setting looks like a missing
// key rather than a default.
bool TDesktopSettings::HasKey(HKEY hive, const std::string& path) {
  if (hive != HKEY_CURRENT_USER) return false;
  AwaitFirstAnswer();
  std::lock_guard lk(FMutex);
  return (FDark && SamePath(path, kPersonalizeKey)) || (FAccent && SamePath(path, kDwmKey)) ||
         ((FContrast || FGnomeHighContrast) && SamePath(path, kHighContrastKey));
}

// Must agree with HasKey and ValueNames on which settings are known: a new value needs its
// condition in all three.
std::optional<TRegValue> TDesktopSettings::Value(HKEY hive, const std::string& path, const std::string& name) {
  if (hive != HKEY_CURRENT_USER) return std::nullopt;
  AwaitFirstAnswer();
  std::lock_guard lk(FMutex);
  // The registry value has the opposite sense: dark gives 0, light gives 1.
  if (FDark && SamePath(path, kPersonalizeKey) && SamePath(name, "AppsUseLightTheme"))
    return Dword("AppsUseLightTheme", *FDark ? 0 : 1);
  if (FAccent && SamePath(path, kDwmKey) && SamePath(name, "AccentColor")) return Dword("AccentColor", *FAccent);
  if ((FContrast || FGnomeHighContrast) && SamePath(path, kHighContrastKey) && SamePath(name, "Flags")) {
    // As the system writes it: the feature's flags, the lowest bit on while high contrast is.
    const bool on = FContrast.value_or(false) || FGnomeHighContrast.value_or(false);
    const std::string text = on ? "127" : "126";
    TRegValue r{"Flags", REG_SZ, {text.begin(), text.end()}};
    // Registry string data carries its terminating zero, so "127" is stored as four bytes.
    r.Data.push_back(0);
    return r;
  }
  return std::nullopt;
}

std::vector<std::string> TDesktopSettings::ValueNames(HKEY hive, const std::string& path) {
  std::vector<std::string> out;
  if (hive != HKEY_CURRENT_USER) return out;
  AwaitFirstAnswer();
  std::lock_guard lk(FMutex);
  if (FDark && SamePath(path, kPersonalizeKey)) out.push_back("AppsUseLightTheme");
  if (FAccent && SamePath(path, kDwmKey)) out.push_back("AccentColor");
  if ((FContrast || FGnomeHighContrast) && SamePath(path, kHighContrastKey)) out.push_back("Flags");
  return out;
}

namespace {
// Keeps the installed settings reachable through InstalledDesktopSettings; null until the bridge
// is installed.
std::shared_ptr<TDesktopSettings> gInstalled;
std::mutex gInstalledMutex;
}  // namespace

// Changes the process environment, so it must run before FollowDesktopSettings starts the worker
// thread.
void PrepareDesktopEnvironment() {
  SkipHopelessBusAutolaunch();
  UseComposeCache();
}

void FollowDesktopSettings() { InstallDesktopRegistryBridge(); }

// Repeated calls do nothing. The settings are published in gInstalled before the registry can
// start asking them.
void InstallDesktopRegistryBridge() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto s = TDesktopSettings::Start();
    {
      std::lock_guard lk(gInstalledMutex);
      gInstalled = s;
    }
    SetRegistryFallback(s);
  });
}

// Returns a shared copy, which keeps the object and its worker alive while the caller holds it;
// null before installation.
std::shared_ptr<TDesktopSettings> InstalledDesktopSettings() {
  std::lock_guard lk(gInstalledMutex);
  return gInstalled;
}

}  // namespace sys
