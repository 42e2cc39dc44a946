// Panel, text box and icon view in the headless host.
#include <gtest/gtest.h>

#include "lumo/iconview.h"
#include "lumo/panels.h"
#include "lumo/textbox.h"
#include "platform/ui/formreader.h"
#include "themed_fixture.h"

namespace lumo {
namespace {

class ContainerTest : public test::ThemedTest {};

TEST_F(ContainerTest, ContentPanelGivesItsChildrenTheInteriorAndPassesThemeUpdatesOn) {
  auto* panel = new FXPanel(form);
  panel->SetParent(form);
  panel->SetBounds(10, 10, 300, 300);
  panel->SetBackgroundColor(FXBackgroundColor::Content);
  auto* text = new FXTextBox(form);
  text->SetParent(panel);
  text->SetBounds(40, 20, 100, 30);
  text->UpdateTheme(false);
  EXPECT_EQ(panel->Background(), 0xFBFBFBu);
  EXPECT_EQ(text->DrawColors().BackGround(), 0xFBFBFBu) << "the child takes its parent's interior";
  EXPECT_EQ(Shown(panel, 200, 200), 0xFBFBFBu);
  ThemeManager->SetDarkThemeMode(FXDarkSetting::ForceDark);  // no form pass here: do it by hand
  panel->UpdateTheme(false);
  EXPECT_EQ(text->DrawColors().BackGround(), 0xFBFBFBu) << "(false) recolours the panel only";
  panel->UpdateTheme(true);
  EXPECT_EQ(text->DrawColors().BackGround(), 0x2B2B2Bu);
  EXPECT_EQ(text->DrawColors().ForeGround(), 0xFFFFFFu);
  // The accent bar, also after a resize.
  panel->SetAccentLine(true);
  EXPECT_EQ(Shown(panel, 14, 150), ThemeManager->AccentColor());
  EXPECT_EQ(Shown(panel, 22, 150), 0x2B2B2Bu);
  panel->SetBounds(10, 10, 300, 360);
  EXPECT_EQ(Shown(panel, 14, 340), ThemeManager->AccentColor());
  EXPECT_EQ(Shown(panel, 14, 355), 0x2B2B2Bu) << "ends 10 pixels above the bottom";
}

TEST_F(ContainerTest, TextBoxSizesItselfToItsText) {
  auto* t = new FXTextBox(form);
  t->SetParent(form);
  t->SetBounds(10, 10, 180, 30);
  t->HandleNeeded();
  Pump();
  gfx::TCanvas m;
  m.Font()->Assign(t->TextFont());
  ui::TPoint e = m.TextExtent("Hello World");
  EXPECT_EQ(t->Width(), e.X);
  EXPECT_EQ(t->Height(), e.Y);
  t->SetText("Applications");
  EXPECT_EQ(t->Width(), m.TextWidth("Applications"));
  // Wrapped: the width stays, the height follows the lines.
  t->SetAutoSize(false);
  t->SetBounds(10, 10, 90, 30);
  t->SetText("a name long enough to need several lines");
  EXPECT_EQ(t->Width(), 90);
  EXPECT_EQ(t->Height(), 30) << "no auto-size: the size stays";
  t->SetWordWrap(true);
  t->SetAutoSize(true);
  EXPECT_EQ(t->Width(), 90);
  EXPECT_GE(t->Height(), 3 * e.Y);
  t->SetCaption("x");  // Caption and Text are the same text
  EXPECT_EQ(t->Caption(), "x");
}

// A wrapping box with a margin keeps its width from one text to the next: the lines are laid out
// inside the margin, so the size it takes includes the margin on both sides.
TEST_F(ContainerTest, AWrappingBoxWithAMarginKeepsItsWidth) {
  auto* t = new FXTextBox(form);
  t->SetParent(form);
  t->HandleNeeded();
  t->SetAutoSize(false);
  t->SetBounds(10, 10, 120, 30);
  t->SetInnerMargin(5);
  t->SetWordWrap(true);
  t->SetAutoSize(true);
  for (const char* text : {"first text that wraps over lines", "second text, also long enough", "third"}) {
    t->SetText(text);
    EXPECT_EQ(t->Width(), 120) << text;
  }
  gfx::TCanvas m;
  m.Font()->Assign(t->TextFont());
  EXPECT_EQ(t->Height(), m.TextHeight("third") + 10) << "one line and the margin above and below";
}

// The published Font is the font the text is drawn with: set in a stored layout or in code, it
// changes the text (here seen in the size the box takes for it).
TEST_F(ContainerTest, TheFontSetInALayoutOrInCodeIsTheOneThatDraws) {
  ui::RegisterClass(FXTextBox::StaticClass());
  auto* holder = ui::TCustomForm::CreateNew<ui::TForm>(app.get());
  ui::ReadComponentFromText(holder,
                            "object Holder: TForm\n"
                            "  object Big: FXTextBox\n"
                            "    Font.Height = -30\n"
                            "    Text = 'Wide words'\n"
                            "  end\n"
                            "end\n",
                            "font.form");
  auto* big = ui::FindComponentAs<FXTextBox>(holder, "Big");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->TextFont()->Height(), -30);
  auto* normal = new FXTextBox(form);
  normal->SetParent(form);
  normal->SetText("Wide words");
  big->UpdateAutoSize();  // a stored size stands while the layout is read
  EXPECT_GT(big->Height(), normal->Height() + 8) << "the stored font draws";
  const int before = normal->Width();
  normal->Font()->SetHeight(-40);  // in code
  EXPECT_EQ(normal->TextFont()->Height(), -40);
  EXPECT_GT(normal->Width(), before * 2);
  ui::TComponent::Free(holder);
}

TEST_F(ContainerTest, IconViewSquareGlyphColourAndPicture) {
  auto* v = new FXIconView(form);
  v->SetParent(form);
  struct TCase {
    int w, h;
    double scale;
    FXLayout horiz;
    ui::TRect square;
  } cases[] = {{40, 30, 1.0, FXLayout::Center, {5, 0, 35, 30}},
               {60, 60, 0.5, FXLayout::Center, {15, 15, 45, 45}},
               {100, 40, 1.0, FXLayout::Ending, {60, 0, 100, 40}}};
  for (const TCase& c : cases) {
    v->SetBounds(10, 10, c.w, c.h);
    v->SetScale(c.scale);
    v->SetLayoutHorizontal(c.horiz);
    ui::TRect r = v->IconRect();
    EXPECT_EQ(std::vector<int>({r.Left, r.Top, r.Right, r.Bottom}),
              std::vector<int>({c.square.Left, c.square.Top, c.square.Right, c.square.Bottom}));
  }
  v->SetLayoutHorizontal(FXLayout::Center);
  v->SetBounds(10, 10, 48, 48);
  v->SetTransparent(false);
  // The glyph in the theme's foreground.
  int ink = 0;
  Pump();
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) ink += Shown(v, x, y) == v->DrawColors().ForeGround();
  EXPECT_GT(ink, 30);
  // A PNG picture.
  gfx::TBytes rgba;
  for (int i = 0; i < 16 * 16; ++i) rgba.insert(rgba.end(), {0, 0, 255, 255});
  auto png = std::make_shared<gfx::TPngImage>();
  png->SetPixels(16, 16, rgba);
  FXIconSelect pic;
  pic.SetIconType(FXIconType::Image);
  gfx::TPicture p;
  p.SetGraphic(png);
  pic.SetSelectPicture(&p);
  v->SetImage(&pic);
  EXPECT_EQ(Shown(v, 24, 24), gfx::clBlue);
}

}  // namespace
}  // namespace lumo

#include "lumo/scrollbox.h"
#include "lumo/slider.h"

namespace lumo {
namespace {
// A panel with text boxes and icon views over a long scroll box of rows, in both themes, for
// people to look at (written into the build tree).
TEST_F(ContainerTest, Screenshots) {
  form->SetBounds(100, 100, 420, 500);
  auto* panel = new FXPanel(form);
  panel->SetParent(form);
  panel->SetAlign(ui::TAlign::alClient);
  panel->SetBackgroundColor(FXBackgroundColor::Content);
  auto* title = new FXTextBox(form);
  title->SetParent(panel);
  title->SetBounds(60, 14, 100, 30);
  title->SetText("Applications");
  title->TextFont()->SetHeight(-20);
  auto* speaker = new FXIconView(form);
  speaker->SetParent(panel);
  speaker->SetBounds(14, 12, 36, 36);
  std::string glyph;
  glyph = "\xEE\x85\x9D";  // U+E15D, the speaker glyph
  speaker->Image()->SetSelectSegoe(glyph);
  auto* box = new FXScrollBox(form);
  box->SetParent(panel);
  box->SetBounds(10, 60, 380, 380);
  box->SetBackgroundColor(FXBackgroundColor::Content);
  box->SetScrollExtendY(0);
  for (int i = 0; i < 12; ++i) {
    auto* row = new FXPanel(form);
    row->SetHeight(83);
    row->SetAlign(ui::TAlign::alTop);
    row->SetTop(1000 + i);
    row->SetParent(box);
    row->SetBackgroundColor(FXBackgroundColor::Content);
    auto* icon = new FXIconView(form);
    icon->SetParent(row);
    icon->SetBounds(10, 10, 32, 32);
    auto* name = new FXTextBox(form);
    name->SetParent(row);
    name->SetBounds(52, 14, 200, 24);
    name->SetText("Application " + std::to_string(i + 1));
    auto* s = new FXSlider(form);
    s->SetParent(row);
    s->SetBounds(52, 44, 280, 30);
    s->SetMax(1000000);
    s->SetPosition(80000 * (i + 1));
  }
  box->Realign();
  for (bool dark : {false, true}) {
    ThemeManager->SetDarkThemeMode(dark ? FXDarkSetting::ForceDark : FXDarkSetting::ForceLight);
    panel->UpdateTheme(true);
    Pump();
    SaveShot(std::string("containers-") + (dark ? "dark" : "light") + ".png");
  }
}
}  // namespace
}  // namespace lumo
