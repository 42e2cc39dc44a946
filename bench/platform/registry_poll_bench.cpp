// One poll of the theme's dark-mode value, as it runs ten times a second: on an unchanged store
// (a stat, no parse) against a store whose file changed before every read (a full parse).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "platform/sys/linux/regstore.h"
#include "vexo/registry.h"

namespace {

namespace fs = std::filesystem;
const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

struct Store {
  fs::path dir = fs::temp_directory_path() / ("regbench_" + std::to_string(::getpid()));
  std::unique_ptr<sys::TRegistryStore> store;
  Store() {
    fs::remove_all(dir);
    store = sys::OpenRegistryStore(dir.string());
    sys::TRegistry r(sys::KEY_ALL_ACCESS, store.get());
    r.OpenKey(kKey, true);
    r.WriteInteger("AppsUseLightTheme", 1);
    // A realistic amount of other settings in the same hive.
    for (int k = 0; k < 50; ++k) {
      r.OpenKey("\\Software\\Vendor" + std::to_string(k), true);
      for (int v = 0; v < 10; ++v) r.WriteString("Value" + std::to_string(v), "some text " + std::to_string(v));
    }
  }
  ~Store() { fs::remove_all(dir); }
};

void BM_PollUnchanged(benchmark::State& state) {
  Store s;
  for (auto _ : state) {
    sys::TRegistry r(sys::KEY_READ, s.store.get());
    bool light = r.OpenKeyReadOnly(kKey) && r.ValueExists("AppsUseLightTheme") && r.ReadInteger("AppsUseLightTheme") == 1;
    benchmark::DoNotOptimize(light);
  }
}
BENCHMARK(BM_PollUnchanged);

void BM_PollThroughWrapperUnchanged(benchmark::State& state) {
  Store s;
  for (auto _ : state) {
    vexo::TWinRegistry reg;
    reg.SetStore(s.store.get());
    bool light = reg.GetIntValue(std::string("HKEY_CURRENT_USER\\") + kKey, "AppsUseLightTheme") == 1;
    benchmark::DoNotOptimize(light);
  }
}
BENCHMARK(BM_PollThroughWrapperUnchanged);

void BM_PollAfterEveryChange(benchmark::State& state) {
  Store s;
  std::string file = (s.dir / "HKEY_CURRENT_USER.reg").string();
  for (auto _ : state) {
    state.PauseTiming();
    // Another process's write: a new file identity, so the next read parses.
    std::string tmp = file + ".copy";
    fs::copy_file(file, tmp, fs::copy_options::overwrite_existing);
    fs::rename(tmp, file);
    state.ResumeTiming();
    sys::TRegistry r(sys::KEY_READ, s.store.get());
    bool light = r.OpenKeyReadOnly(kKey) && r.ReadInteger("AppsUseLightTheme") == 1;
    benchmark::DoNotOptimize(light);
  }
}
BENCHMARK(BM_PollAfterEveryChange);

}  // namespace

namespace {

// Parsing a hive of N values in one key: the time grows with N (each value found through an
// index), where finding each value by a scan made it grow with N squared.
void BM_ParseValuesInOneKey(benchmark::State& state) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Big]\r\n";
  for (int i = 0; i < state.range(0); ++i) text += "\"Value" + std::to_string(i) + "\"=dword:00000001\r\n";
  for (auto _ : state) {
    auto root = sys::ParseHive(text, "HKEY_CURRENT_USER");
    benchmark::DoNotOptimize(root);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseValuesInOneKey)->Arg(5000)->Arg(20000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

}  // namespace
