/*
 * Tests how an icon is found for a file and turned into PNG bytes. The helpers build inputs in
 * memory: solid PNGs drawn with cairo, a small bitmap icon, and the directory records that tie
 * icon images together; Write puts them on disk under the fixture's folder. The tests pass these
 * to the icon functions and compare either the raw bytes, where an image should come through
 * unchanged, or the pixels after Decode. Theme lookups are steered through environment variables,
 * which are process-wide, so the tests that set them unset them before they end.
 */
#include "platform/sys/fileicon.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/sys/pe_builder.h"
#include "platform/sys/peresource.h"

namespace sys {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Decoded pixels of a PNG as (premultiplied) ARGB words, with its size.
struct Image {
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
  // Pixels are stored row by row from the top: in a 2 x 2 image (1, 1) is px[3]. The position is
  // not range-checked.
  std::uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// Gives an empty image, with width and height 0, when the data cannot be decoded, so a size check
// on the result also shows a failed decode.
Image Decode(const Bytes& png) {
  struct C {
    const Bytes* b;
    size_t pos;
  } c{&png, 0};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* cl, unsigned char* d, unsigned int n) -> cairo_status_t {
        auto* k = static_cast<C*>(cl);
        // Comparing with what is left keeps the copy inside the buffer. A PNG cut short makes
        // cairo report an error here.
        if (k->b->size() - k->pos < n) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(d, k->b->data() + k->pos, n);
        k->pos += n;
        return CAIRO_STATUS_SUCCESS;
      },
      &c);
  Image img;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    img.w = cairo_image_surface_get_width(s);
    img.h = cairo_image_surface_get_height(s);
    // Rows start a stride apart, which cairo may make wider than the pixels need, so each row is
    // addressed on its own.
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x)
        img.px.push_back(reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                                 y * cairo_image_surface_get_stride(s))[x]);
  }
  cairo_surface_destroy(s);
  return img;
}

// The colour is given with plain alpha, and cairo premultiplies it when painting: 0xFFFF0000 is
// opaque red.
Bytes SolidPng(int side, std::uint32_t argb) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, ((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0,
                        (argb >> 24) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  Bytes out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* v, const unsigned char* d, unsigned int n) -> cairo_status_t {
        static_cast<Bytes*>(v)->insert(static_cast<Bytes*>(v)->end(), d, d + n);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

// A 2 x 2 icon image: 24-bit colours bottom-up, and a mask making the top-left pixel clear.
Bytes Bmp24() {
  // The finished image is 64 bytes: 40 of header, 16 of colours and 8 of mask. Colours are stored
  // blue, green, red.
  Bytes b(40, 0);
  test::Put32(b, 0, 40);
  test::Put32(b, 4, 2);
  test::Put32(b, 8, 4);  // twice the height: colours and mask
  test::Put16(b, 12, 1);
  test::Put16(b, 14, 24);
  // Rows are 8 bytes (6 padded to 4). Bottom row first: blue, green; top row: red, white.
  Bytes rows = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, /**/ 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  b.insert(b.end(), rows.begin(), rows.end());
  // Mask rows hold one bit per pixel, padded to 4 bytes. The highest bit is the leftmost pixel, so
  // 0x80 in the second (top) row clears the top-left one, which is red underneath.
  Bytes mask = {0, 0, 0, 0, /**/ 0x80, 0, 0, 0};  // bottom row opaque; top-left transparent
  b.insert(b.end(), mask.begin(), mask.end());
  return b;
}

// Builds an icon group resource: a 6-byte header with the count, then 14 bytes per image. Depth 32
// and size 100 are written whatever the image really is, so entries differ just in side and id.
Bytes GroupIcon(const std::vector<std::pair<int, std::uint16_t>>& sideAndId) {
  Bytes g(6, 0);
  test::Put16(g, 2, 1);
  test::Put16(g, 4, static_cast<std::uint16_t>(sideAndId.size()));
  for (auto [side, id] : sideAndId) {
    Bytes e(14, 0);
    // The side has a single byte, so 256 does not fit and is written as 0.
    e[0] = static_cast<std::uint8_t>(side == 256 ? 0 : side);
    e[1] = e[0];
    test::Put16(e, 6, 32);
    test::Put32(e, 8, 100);
    test::Put16(e, 12, id);
    g.insert(g.end(), e.begin(), e.end());
  }
  return g;
}

// The stream is a temporary, closed before the path is returned, so the file is complete by then.
// Empty bytes make an empty file, which some callers reopen to fill with text.
std::string Write(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return p.string();
}

class IconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("icons_" + std::to_string(getpid()));
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// The first stored row is the bottom one, so blue and green are expected at y = 1. The colours
// carry no alpha, and unmasked pixels must come out opaque.
TEST_F(IconTest, BitmapIconsKeepColoursAndMask) {
  Bytes png;
  ASSERT_TRUE(IconImageToPng(Bmp24(), png));
  Image img = Decode(png);
  ASSERT_EQ(img.w, 2);
  ASSERT_EQ(img.h, 2);
  EXPECT_EQ(img.at(0, 0), 0x00000000u);  // masked out
  EXPECT_EQ(img.at(1, 0), 0xFFFFFFFFu);  // white
  EXPECT_EQ(img.at(0, 1), 0xFF0000FFu);  // blue
  EXPECT_EQ(img.at(1, 1), 0xFF00FF00u);  // green
}

TEST_F(IconTest, ExecutablesGiveTheirBestIconAndSkipBrokenOnes) {
  Bytes big = SolidPng(48, 0xFFFF0000);
  Bytes broken = big;
  // The signature and header chunk take 33 bytes, so the 40 that remain still announce a 48 x 48
  // image while its pixels are gone.
  broken.resize(40);  // a PNG cut short
  std::string exe = Write(dir / "app.exe", test::PeWithResources({{sys::RT_ICON, 1, Bmp24()},
                                                                  {sys::RT_ICON, 2, big},
                                                                  {sys::RT_ICON, 3, broken},
                                                                  {sys::RT_GROUP_ICON, 7, GroupIcon({{2, 1}, {48, 2}})},
                                                                  {sys::RT_GROUP_ICON, 9, GroupIcon({{2, 1}, {64, 3}})}}));
  Bytes png;
  ASSERT_TRUE(AssociatedIconPng(exe, 0, png));
  // Equal bytes, not just equal pixels: a PNG stored as an icon is handed out as it is.
  EXPECT_EQ(png, big);  // the largest of the first group
  // A negative index means a resource id, while zero and above count the groups in order.
  ASSERT_TRUE(AssociatedIconPng(exe, -9, png));  // the group with id 9: its 64 is broken, so the 2 x 2
  EXPECT_EQ(Decode(png).w, 2);
  EXPECT_FALSE(AssociatedIconPng(exe, 5, png));  // there is no sixth icon
}

TEST_F(IconTest, ImageFilesAreTheirOwnIcon) {
  Bytes red = SolidPng(16, 0xFFFF0000);
  std::string p = Write(dir / "pic.png", red);
  Bytes png;
  ASSERT_TRUE(AssociatedIconPng(p, 0, png));
  EXPECT_EQ(png, red);
  // The drawing has a 10 x 10 view box and no pixel size, yet 96 pixels are expected, with the
  // centre filled.
  std::ofstream(dir / "pic.svg") << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                                    "<rect width='10' height='10' fill='#00ff00'/></svg>";
  ASSERT_TRUE(AssociatedIconPng((dir / "pic.svg").string(), 0, png));
  Image img = Decode(png);
  EXPECT_EQ(img.w, 96);
  EXPECT_EQ(img.at(48, 48), 0xFF00FF00u);
  // An .ico file: its best entry.
  Bytes ico(6, 0);
  test::Put16(ico, 2, 1);
  test::Put16(ico, 4, 1);
  // Entries in a file take 16 bytes, not the 14 of a resource, because they end in a 4-byte offset
  // instead of a 2-byte id.
  Bytes e(16, 0);
  e[0] = e[1] = 16;
  test::Put32(e, 8, static_cast<std::uint32_t>(red.size()));
  // The image starts right after the 6-byte header and this one entry: 6 + 16 = 22.
  test::Put32(e, 12, 22);
  ico.insert(ico.end(), e.begin(), e.end());
  ico.insert(ico.end(), red.begin(), red.end());
  ASSERT_TRUE(AssociatedIconPng(Write(dir / "x.ico", ico), 0, png));
  EXPECT_EQ(png, red);
}

TEST_F(IconTest, OtherProgramsUseTheirDesktopEntrysThemeIcon) {
  std::string prog = (dir / "bin" / "player").string();
  // A script holds no icon of its own, so the answer has to come through the desktop entry.
  Write(prog, Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
  fs::permissions(prog, fs::perms::owner_all);
  // The program stands behind env and an assignment, in quotes and followed by a field code; the
  // match has to see through all of that.
  std::ofstream(Write(dir / "share/applications/player.desktop", {}))
      << "[Desktop Entry]\nName=Player\nExec=env FOO=1 \"" << prog << "\" %U\nIcon=test-player\n";
  Bytes icon = SolidPng(48, 0xFF0000FF);
  Write(dir / "share/icons/hicolor/48x48/apps/test-player.png", icon);
  Write(dir / "share/icons/hicolor/16x16/apps/test-player.png", SolidPng(16, 0xFF0000FF));
  setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
  EXPECT_EQ(DesktopEntryIcon(prog), "test-player");
  EXPECT_EQ(FindThemeIcon("test-player"), (dir / "share/icons/hicolor/48x48/apps/test-player.png").string());
  EXPECT_EQ(FindThemeIcon("../etc/passwd"), "");  // a name, never a path
  Bytes png;
  ASSERT_TRUE(AssociatedIconPng(prog, 0, png));
  EXPECT_EQ(png, icon);
  unsetenv("XDG_DATA_HOME");
  EXPECT_FALSE(AssociatedIconPng((dir / "missing").string(), 0, png));
}

// The icon theme rules: the user's theme first (an icon it has in any size beats its parents'
// exact size), then what it inherits, then hicolor; the directory whose size fits, else the
// closest; a loop of inheritance and a path in a theme's list lead nowhere.
TEST_F(IconTest, TheUsersThemeAndWhatItInheritsPickTheSizeThatFits) {
  const fs::path icons = dir / "share/icons";
  auto index = [&](const std::string& theme, const std::string& text) {
    std::ofstream(Write(icons / theme / "index.theme", {})) << text;
  };
  // The last listed folder climbs from share/icons/Child to the tmp folder beside share, where
  // evil.png is put. Its size is 48, so a request for 48 cannot miss it for its size.
  index("Child", "[Icon Theme]\nName=Child\nInherits=Parent\nDirectories=16x16/apps,48x48/apps,../../../tmp\n"
                 "[16x16/apps]\nSize=16\nType=Fixed\n[48x48/apps]\nSize=48\nType=Fixed\n[../../../tmp]\nSize=48\n");
  // Child and Parent inherit each other, so a search for a name neither has must notice the loop
  // to end.
  index("Parent", "[Icon Theme]\nInherits=Child,hicolor\nDirectories=32x32/apps,scalable/apps\n"
                  "[32x32/apps]\nSize=32\nType=Fixed\n[scalable/apps]\nSize=48\nType=Scalable\nMinSize=8\nMaxSize=512\n");
  index("hicolor", "[Icon Theme]\nDirectories=48x48/apps\n[48x48/apps]\nSize=48\nType=Threshold\n");
  // The same bytes go into every file, the .svg included, because this test compares paths and not
  // contents.
  const Bytes png = SolidPng(4, 0xFF00FF00);
  for (const char* f : {"Child/16x16/apps/only-child.png", "Child/48x48/apps/only-child.png", "Child/16x16/apps/both.png",
                        "Parent/32x32/apps/only-parent.png", "Parent/scalable/apps/only-parent.svg",
                        "Parent/32x32/apps/both.png", "hicolor/48x48/apps/only-hicolor.png"})
    Write(icons / f, png);
  Write(dir / "tmp/evil.png", png);
  // Both data variables point at the test's own folder, to keep themes installed on the machine
  // out of the results.
  setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
  setenv("XDG_DATA_DIRS", (dir / "share").c_str(), 1);
  setenv("MIXER_ICON_THEME", "Child", 1);
  // For only-child at 24, the 16 folder is 8 away and the 48 folder 24 away, so 16 wins. For
  // only-parent at 96, the fixed 32 folder does not fit but the scalable one covers 8 to 512.
  struct TCase {
    const char* icon;
    int size;
    const char* file;  // under share/icons, "" for none
  } cases[] = {
      {"only-child", 48, "Child/48x48/apps/only-child.png"},
      {"only-child", 16, "Child/16x16/apps/only-child.png"},
      {"only-child", 24, "Child/16x16/apps/only-child.png"},  // the closest size
      {"both", 32, "Child/16x16/apps/both.png"},              // the user's theme, though not the size
      {"only-parent", 32, "Parent/32x32/apps/only-parent.png"},
      {"only-parent", 96, "Parent/scalable/apps/only-parent.svg"},
      {"only-hicolor", 48, "hicolor/48x48/apps/only-hicolor.png"},
      {"evil", 48, ""},
      {"missing", 48, ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FindThemeIcon(c.icon, c.size), *c.file ? (icons / c.file).string() : "") << c.icon << " " << c.size;

  // Where the theme's name comes from when nothing overrides it: KDE's settings file here.
  unsetenv("MIXER_ICON_THEME");
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  // The same key under another section must be passed over, and the spaces around the equals sign
  // dropped.
  std::ofstream(Write(dir / "config/kdeglobals", {})) << "[General]\nTheme=wrong\n[Icons]\nTheme = Parent\n";
  EXPECT_EQ(CurrentIconTheme(), "Parent");
  // Parent is now the user's theme, so its own 32 file is found where Child's 16 won before.
  EXPECT_EQ(FindThemeIcon("both", 32), (icons / "Parent/32x32/apps/both.png").string());
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_DIRS");
  unsetenv("XDG_DATA_HOME");
}

TEST_F(IconTest, HostileImagesAreRefused) {
  Bytes png;
  Bytes huge = SolidPng(4, 0xFF000000);
  // Byte 16 follows the signature, chunk length and chunk type, so it is the top byte of the
  // width: 4 becomes 0x7F000004.
  huge[16] = 0x7F;  // claims a width of two thousand million pixels
  EXPECT_FALSE(IconImageToPng(huge, png));
  Bytes bmp = Bmp24();
  // A row would need 300000 bytes, while 24 follow the header.
  test::Put32(bmp, 4, 100000);  // a width far past the data
  EXPECT_FALSE(IconImageToPng(bmp, png));
  bmp = Bmp24();
  // This leaves 10 of the 16 colour bytes and no mask.
  bmp.resize(50);  // rows cut short
  EXPECT_FALSE(IconImageToPng(bmp, png));
  // That many entries would need 1048560 bytes, so the count has to be checked against the size
  // before it is used.
  Bytes ico = {0, 0, 1, 0, 0xFF, 0xFF};  // 65535 entries in six bytes
  EXPECT_FALSE(IconFileToPng(ico, png));
  EXPECT_FALSE(IconImageToPng({}, png));
}

}  // namespace
}  // namespace sys
