#include "platform/gfx/graphics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

namespace gfx {
namespace {

TEST(Bitmap, TwentyFourBitRowsArePaddedAndShareTheCanvas) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(3, 2);
  EXPECT_EQ(b.RowBytes(), 12);  // 9 bytes padded to 4
  std::uint8_t* row = b.ScanLine(1);
  row[0] = 0x10, row[1] = 0x20, row[2] = 0x30;  // B, G, R of the bottom-left pixel
  EXPECT_EQ(b.Pixel(0, 1), 0x102030u);
  // The canvas sees what was written, and writes what the rows then show.
  b.Canvas()->Brush()->SetColor(0x0000FF);
  b.Canvas()->FillRect({1, 0, 3, 1});
  EXPECT_EQ(b.ScanLine(0)[3 + 2], 0xFF);  // red of pixel (1, 0)
  EXPECT_EQ(b.ScanLine(0)[0], 0);         // pixel (0, 0) untouched
  EXPECT_EQ(b.Pixel(0, 1), 0x102030u);
  // Drawn on a 32-bit bitmap it is opaque.
  TBitmap t(3, 2);
  t.Canvas()->Draw(0, 0, &b);
  EXPECT_EQ(t.Pixel(0, 1), 0x102030u);
  EXPECT_EQ(t.Alpha(0, 1), 255);
}

TEST(Bitmap, FormatChangesAndResizesKeepPixelsAndMemorySafe) {
  TBitmap b(4, 4);
  b.Canvas()->Brush()->SetColor(0x00FF00);
  b.Canvas()->FillRect({0, 0, 2, 2});
  b.SetPixelFormat(TPixelFormat::pf24bit);
  EXPECT_EQ(b.Pixel(1, 1), 0x00FF00u);
  b.SetPixelFormat(TPixelFormat::pf32bit);
  EXPECT_EQ(b.Pixel(1, 1), 0x00FF00u);
  EXPECT_EQ(b.Alpha(1, 1), 255);
  b.SetSize(8, 1);  // the top-left that fits stays, the rest is zero
  EXPECT_EQ(b.Pixel(1, 0), 0x00FF00u);
  EXPECT_EQ(b.Pixel(7, 0), 0u);
  b.SetSize(-5, 3);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_THROW(b.SetSize(100000, 100000), EInvalidGraphic);
  EXPECT_EQ(b.Width(), 0);  // unchanged after the refusal
  EXPECT_THROW(b.ScanLine(5), EInvalidGraphic);
}

TEST(Bitmap, AlphaFormatsDrawAsTheySay) {
  struct Case {
    TAlphaFormat format;
    std::uint8_t b, g, r, a;  // the stored bytes
    TColor expected;          // over white
  } cases[] = {
      {TAlphaFormat::afIgnored, 0, 0, 255, 0, 0x0000FF},          // alpha ignored: opaque red
      {TAlphaFormat::afDefined, 0, 0, 255, 128, 0x7F7FFF},        // straight red at half
      {TAlphaFormat::afPremultiplied, 0, 0, 128, 128, 0x7F7FFF},  // the same, premultiplied
  };
  for (const auto& c : cases) {
    TBitmap src(1, 1);
    src.SetAlphaFormat(c.format);
    std::uint8_t* p = src.ScanLine(0);
    p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
    TBitmap dst(1, 1);
    dst.Canvas()->Brush()->SetColor(clWhite);
    dst.Canvas()->FillRect({0, 0, 1, 1});
    dst.Canvas()->Draw(0, 0, &src);
    TColor got = dst.Pixel(0, 0);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int((got >> shift) & 255), int((c.expected >> shift) & 255), 1) << static_cast<int>(c.format);
  }
}

TEST(Canvas, ClassicShapesHaveHardEdges) {
  TBitmap b(10, 10);
  TCanvas* c = b.Canvas();
  c->Brush()->SetColor(clWhite);
  c->FillRect({0, 0, 10, 10});
  c->Pen()->SetColor(clBlack);
  c->Brush()->SetColor(0x0000FF);
  c->Rectangle(2, 2, 8, 8);
  EXPECT_EQ(b.Pixel(2, 2), clBlack);     // the pen runs inside the rectangle
  EXPECT_EQ(b.Pixel(7, 7), clBlack);
  EXPECT_EQ(b.Pixel(8, 8), clWhite);     // and not past it
  EXPECT_EQ(b.Pixel(4, 4), 0x0000FFu);   // filled with the brush
  EXPECT_GT(c->TextWidth("Volume"), c->TextWidth("Vol"));
  EXPECT_EQ(c->TextWidth(""), 0);
  EXPECT_GT(c->TextHeight(""), 0);
}

TEST(IconFont, WindowsGlyphsDrawAsGlyphsOfTheSameMeaning) {
  EXPECT_TRUE(IsIconFontName("segoe mdl2 assets"));
  EXPECT_TRUE(IsIconFontName("Segoe Fluent Icons"));
  EXPECT_FALSE(IsIconFontName("Segoe UI"));
  EXPECT_EQ(MapIconText("\xEE\x85\x9D"), "\xEE\x81\x90");  // U+E15D volume -> Material U+E050
  EXPECT_EQ(MapIconText("\xEF\x96\xB0"), "\xEE\x80\xB7");  // U+F5B0 play -> U+E037
  EXPECT_EQ(MapIconText("A\xEE\x80\x80"), "");                 // unknown code points draw nothing
  auto ink = [](const std::string& text) {
    TBitmap b(40, 40);
    b.Canvas()->Brush()->SetColor(clWhite);
    b.Canvas()->FillRect({0, 0, 40, 40});
    b.Canvas()->Font()->SetName("Segoe MDL2 Assets");
    b.Canvas()->Font()->SetHeight(-24);
    b.Canvas()->Font()->SetColor(clBlack);
    b.Canvas()->Brush()->SetStyle(TBrushStyle::bsClear);
    b.Canvas()->TextOut(4, 4, text);
    int dark = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) dark += (b.Pixel(x, y) & 0xFF) < 128;
    return dark;
  };
  EXPECT_GT(ink("\xEE\x85\x9D"), 20);  // the speaker glyph has ink
  EXPECT_EQ(ink("\xEE\x80\x80"), 0);   // an unmapped one has none
}

}  // namespace
}  // namespace gfx

namespace gfx {
namespace {
TEST(SystemColors, FollowTheValuesInForce) {
  EXPECT_EQ(ColorToRGB(clBtnFace), TColor(0xF0F0F0));
  SetSystemColor(clBtnFace, 0x202020);
  EXPECT_EQ(ColorToRGB(clBtnFace), TColor(0x202020));
  SetSystemColor(0x123456, 0x0000FF);  // not a system colour: nothing changes
  EXPECT_EQ(ColorToRGB(0x123456), TColor(0x123456));
  ResetSystemColors();
  EXPECT_EQ(ColorToRGB(clBtnFace), TColor(0xF0F0F0));
}

// A box of text is measured from the kept measure of its text where the text fits on one line
// (a slider's hint measures its value at every step); what does not fit is wrapped and grows.
TEST(Canvas, TextThatFitsMeasuresAsOneLineAndTheRestWraps) {
  TCanvas c;
  for (int size : {8, 11, 14})
    for (const char* t : {"7", "45", "100", "Mute Firefox", "\u00cf\u00f1t\u00e9rn\u00e5ti\u00f6n\u00e5l", "a b c d e f g h"}) {
      c.Font()->SetSize(size);
      const TPoint line = c.TextExtent(t);
      const TRect plain = c.CalcTextRect({5, 6, 5, 6}, t, 0);
      EXPECT_EQ(plain, (TRect{5, 6, 5 + line.X, 6 + line.Y})) << t;
      for (int width : {line.X, 1000})
        EXPECT_EQ(c.CalcTextRect({5, 6, 5 + width, 6}, t, tfWordBreak), plain) << t << " in " << width;
      if (line.X > 20) {
        const TRect wrapped = c.CalcTextRect({0, 0, line.X / 2, 0}, t, tfWordBreak);
        EXPECT_LE(wrapped.Width(), line.X / 2) << t;
        EXPECT_GE(wrapped.Height(), 2 * line.Y - 2) << t;
      }
    }
  EXPECT_GT(c.CalcTextRect({0, 0, 1000, 0}, "two\nlines", tfWordBreak).Height(), c.TextExtent("two").Y);
}

// A number in tabular figures keeps its width while its digits change (a slider's hint), measured
// apart from the same text in the font's own figures.
TEST(Canvas, TabularFiguresGiveNumbersOfOneWidth) {
  for (const char* name : {"Noto Sans", "Inter"}) {
    TCanvas c;
    c.Font()->SetName(name);
    c.Font()->SetSize(11);
    const int plain11 = c.TextWidth("11"), plain88 = c.TextWidth("88");
    c.Font()->SetTabularFigures(true);
    const int tab11 = c.TextWidth("11");
    for (const char* n : {"47", "88", "20", "00"}) EXPECT_EQ(c.TextWidth(n), tab11) << name << " " << n;
    EXPECT_GT(c.TextWidth("100"), tab11);
    if (plain11 != plain88) {
      EXPECT_NE(plain11, tab11) << name << ": measured apart";
    }
    TFont copy;
    copy.Assign(c.Font());
    EXPECT_TRUE(copy.TabularFigures());
  }
}
// The fonts of the last launch load on a thread of their own; the thread that starts it draws and
// measures as it would without, and what it used is the next launch's list.
std::vector<std::uint32_t> DrawnText(const std::string& text) {
  TBitmap b(160, 30);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect({0, 0, 160, 30});
  b.Canvas()->Font()->SetHeight(-16);
  b.Canvas()->TextOut(2, 2, text);
  std::vector<std::uint32_t> px;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 160; ++x) px.push_back(b.Pixel(x, y));
  return px;
}

std::string TempList(const std::string& name) {
  const std::string dir = ::testing::TempDir() + "/warmup-" + std::to_string(::getpid());
  return dir + "/cache/" + name;
}

TEST(FontWarmUp, TheStartingThreadDrawsAsWithoutItAndItsTextIsTheNextList) {
  const std::string list = TempList("fonts");
  std::vector<std::uint32_t> plain, warm;
  std::thread([&] { plain = DrawnText("Plain Words 42"); }).join();
  std::thread([&] {
    TFontWarmUp w(list);  // no list yet: the default face
    warm = DrawnText("Plain Words 42");
    TCanvas c;
    c.Font()->SetHeight(-16);
    EXPECT_EQ(c.TextWidth("Measured"), c.TextWidth("Measured"));
    TFontWarmUp::Remember("fit 30x30 icon", -29);
    EXPECT_FALSE(TFontWarmUp::Recall("fit 30x30 icon"));  // nothing kept from a last launch
    w.Finish();
    DrawnText("After the first frame");  // no longer recorded
  }).join();
  EXPECT_EQ(warm, plain);

  auto read = TFontWarmUp::ReadList(list);
  const TFont f;
  const std::vector<TFontWarmUp::TEntry> used = {{f.Name(), -16, 0, false, "Plain Words 42"},
                                                 {f.Name(), -16, 0, false, "Measured"}};
  EXPECT_EQ(read.Texts, used);
  ASSERT_EQ(read.Answers.size(), 1u);
  EXPECT_EQ(read.Answers[0], (std::pair<std::string, int>{"fit 30x30 icon", -29}));
  EXPECT_EQ(read.Fonts.size(), 16u);
#ifndef _WIN32  // there the user's profile keeps it the user's own
  struct stat st {};
  ASSERT_EQ(stat(list.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif

  // The next launch: the answer comes back on the starting thread alone, and not once the fonts
  // it was worked out with have changed.
  std::thread([&] {
    TFontWarmUp w(list);
    std::optional<int> other;
    std::thread([&] { other = TFontWarmUp::Recall("fit 30x30 icon"); }).join();
    EXPECT_FALSE(other);
    EXPECT_EQ(TFontWarmUp::Recall("fit 30x30 icon"), -29);
    EXPECT_FALSE(TFontWarmUp::Recall("fit 31x31 icon"));
  }).join();
  {
    std::string text;
    {
      std::ifstream in(list);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    text.replace(text.find(read.Fonts), read.Fonts.size(), std::string(16, '0'));
    std::ofstream(list, std::ios::trunc) << text;
  }
  std::thread([&] {
    TFontWarmUp w(list);
    EXPECT_FALSE(TFontWarmUp::Recall("fit 30x30 icon"));
  }).join();
}

TEST(FontWarmUp, ALineThatDoesNotReadAsAnEntryIsLeftOut) {
  const std::string list = TempList("odd-fonts");
  std::filesystem::create_directories(std::filesystem::path(list).parent_path());
  std::ofstream(list) << "fonts 2 0123456789abcdef\n"
                         "t\t-16\t0\t0\tSegoe UI\tGood\n"
                         "t\t-16\t0\t0\tSegoe UI\tGood\n"                  // the same again
                         "t\t-16\t1\t1\tNoto Sans\t\n"                      // bold, tabular, no text
                         "t\tx\t0\t0\tSegoe UI\tBad height\n"
                         "t\t0\t0\t0\tSegoe UI\tZero height\n"
                         "t\t-16\t99\t0\tSegoe UI\tUnknown style\n"
                         "t\t-16\t0\t2\tSegoe UI\tTabular two\n"
                         "t\t-16\t0\t0\t\tNo name\n"
                         "t\t-16\t0\t0\tSegoe UI\tToo\tmany\n"
                         "t\t-16\t0\t0\tSegoe UI\tbad \xff\xfe bytes\n"
                         "t\t-16\t0\t0\tSegoe UI\tbell \x07\n"
                         "t\t-16\t0\t0\tSegoe UI\t" + std::string(600, 'x') + "\n"
                         "a\t-22\tfit 23x23 glyph\n"
                         "a\tbig\tfit 24x24 glyph\n"
                         "a\t-22\t\n"
                         "garbage\n";
  const auto read = TFontWarmUp::ReadList(list);
  const std::vector<TFontWarmUp::TEntry> good = {{"Segoe UI", -16, 0, false, "Good"}, {"Noto Sans", -16, 1, true, ""}};
  EXPECT_EQ(read.Texts, good);
  EXPECT_EQ(read.Answers, (std::vector<std::pair<std::string, int>>{{"fit 23x23 glyph", -22}}));
  EXPECT_EQ(read.Fonts, "0123456789abcdef");

  std::ofstream(list, std::ios::trunc) << "fonts 1\nt\t-16\t0\t0\tSegoe UI\tOld format\n";
  EXPECT_TRUE(TFontWarmUp::ReadList(list).Texts.empty());
  EXPECT_TRUE(TFontWarmUp::ReadList(list + ".missing").Texts.empty());
  // A list that cannot be written costs only the head start.
  std::thread([] {
    TFontWarmUp w("/proc/no-such-folder/fonts");
    DrawnText("Unwritten");
    w.Finish();
  }).join();
}
}  // namespace
}  // namespace gfx
