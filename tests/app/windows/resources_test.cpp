// The program's resources (icon, manifest, version information), built into this test program
// exactly as into the program, read back the ways the system and the program read them.
#include <gtest/gtest.h>

#include "app/volumelist.h"
#include "platform/gfx/graphics.h"
#include "platform/sys/fileicon.h"
#include "platform/sys/peresource.h"

// Our readers, named before the system's header makes some of their names macros.
namespace ours {
inline bool VersionInfo(const std::string& f, std::vector<std::uint8_t>& d) { return sys::GetFileVersionInfo(f, d); }
constexpr std::uint32_t kIcon = sys::RT_ICON, kGroupIcon = sys::RT_GROUP_ICON;
}  // namespace ours

#include <windows.h>

#include "platform/gfx/direct2d/text.h"
#include "platform/sys/windows/wide.h"

namespace {

std::string Self() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return sys::Narrow(path);
}

TEST(ProgramResources, TheProductNameAndVersionAsTheSystemAndTheMixerReadThem) {
  // The mixer names programs by the product name of the US-English, code page 1252 block.
  std::vector<std::uint8_t> block;
  ASSERT_TRUE(ours::VersionInfo(Self(), block));
  std::string name, version;
  EXPECT_TRUE(sys::VerQueryString(block, "\\StringFileInfo\\040904E4\\ProductName", name));
  EXPECT_EQ(name, "Volume Mixer");
  EXPECT_TRUE(sys::VerQueryString(block, "\\StringFileInfo\\040904E4\\ProductVersion", version));
  EXPECT_EQ(version, MIXER_VERSION);
  // The system's own reading.
  const std::wstring self = sys::Widen(Self());
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(self.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(self.c_str(), 0, size, data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                std::to_string(HIWORD(fixed->dwFileVersionLS)),
            MIXER_VERSION);
  wchar_t* product = nullptr;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\040904E4\\ProductName", reinterpret_cast<void**>(&product), &len));
  EXPECT_EQ(sys::Narrow(product), "Volume Mixer");
}

TEST(ProgramResources, TheIconAtEverySizeTheShellAsksFor) {
  sys::TPEResources res;
  ASSERT_TRUE(res.Open(Self()));
  EXPECT_EQ(res.Ids(ours::kGroupIcon), std::vector<std::uint32_t>{1});
  EXPECT_EQ(res.Ids(ours::kIcon).size(), 8u);  // 16, 20, 24, 32, 40, 48, 64 and 256 pixels
  sys::TBytes png;
  ASSERT_TRUE(sys::AssociatedIconPng(Self(), 0, png));
  // 48 x 48, drawn at that size rather than scaled from another.
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png[19], 48);
  EXPECT_EQ(png[23], 48);
}

// Windows draws no SVG pictures: the window's icon at any size but the built-in 16 pixels (the
// title bar at a larger scale, the task bar) is the program's own icon, scaled to the size asked.
TEST(ProgramResources, TheWindowsIconAtEveryScaleIsTheProgramsIcon) {
  for (int size : {32, 64}) {
    std::shared_ptr<gfx::TBitmap> icon = app::TitleBarIcon(size);
    ASSERT_EQ(icon->Width(), size);
    ASSERT_EQ(icon->Height(), size);
    EXPECT_EQ(icon->Alpha(0, 0), 0) << size << ": the rounded square's corner is see-through";
    EXPECT_EQ(icon->Alpha(size / 2, size / 2), 255) << size;
    const gfx::TColor top = icon->Pixel(size * 20 / 64, size * 20 / 64);  // the top slider's blue part
    EXPECT_TRUE((top >> 16 & 0xFF) > 150 && (top & 0xFF) < 60) << size << ": " << std::hex << top;
  }
}

// The program carries its icon font: where the system has no icon font of its own (Wine), the
// icons are drawn from the program's, not from an installed font that happens to share its name.
TEST(ProgramResources, TheIconsComeFromTheProgramsOwnFontWhereTheSystemHasNone) {
  const std::string face = gfx::win::IconFontFace("Segoe MDL2 Assets");
  if (face != "Segoe MDL2 Assets") {
    EXPECT_EQ(face, "Material Icons (shipped)");
  }
  gfx::TBitmap b(48, 48);
  b.Canvas()->Brush()->SetColor(gfx::clWhite);
  b.Canvas()->FillRect({0, 0, 48, 48});
  b.Canvas()->Font()->SetName("Segoe MDL2 Assets");
  b.Canvas()->Font()->SetHeight(-32);
  b.Canvas()->Font()->SetColor(gfx::clBlack);
  const std::string speaker = "\uE15D";
  EXPECT_GT(b.Canvas()->TextExtent(speaker).X, 16);
  b.Canvas()->Brush()->SetStyle(gfx::TBrushStyle::bsClear);
  b.Canvas()->TextOut(8, 8, speaker);
  int ink = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) ink += (b.Pixel(x, y) & 0xFF) < 128;
  EXPECT_GT(ink, 60) << "the speaker glyph drawn";
}

TEST(ProgramResources, TheManifestIsTheSystemsToRead) {
  // The system makes the program's activation context from its manifest...
  ACTCTXW context{};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  const std::wstring self = sys::Widen(Self());
  context.lpSource = self.c_str();
  context.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE made = CreateActCtxW(&context);
  ASSERT_NE(made, INVALID_HANDLE_VALUE) << GetLastError();
  // ...with its settings: aware of each monitor's DPI. (The newer element naming version 2 is
  // not among the settings Wine 8 answers for.)
  auto setting = [&](const wchar_t* name) {
    wchar_t value[128] = {};
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, made, nullptr, name, value, 128, &written)) return std::string("(none)");
    return sys::Narrow(value);
  };
  EXPECT_EQ(setting(L"dpiAware"), "true/pm");
  ReleaseActCtx(made);
  // The system runs this program so: per monitor.
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
