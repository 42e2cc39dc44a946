// The scroll bar and the scroll box in the headless host.
#include "lumo/scrollbox.h"

#include <gtest/gtest.h>

#include "lumo/panels.h"
#include "lumo/slider.h"
#include "platform/ui/formreader.h"
#include "themed_fixture.h"

namespace lumo {
namespace {

class ScrollTest : public test::ThemedTest {
 protected:
  ScrollTest() : ThemedTest(600, 500) {}
  // A row as the mixer's list adds them: 83 pixels high, at the bottom, 20 above and 10 aside.
  FXPanel* AddRow(FXScrollBox* box) {
    auto* r = new FXPanel(form);
    r->SetHeight(83);
    r->SetAlign(ui::TAlign::alTop);
    r->SetAlignWithMargins(true);
    r->Margins()->SetMargins(10, 20, 10, 0);
    r->SetTop(100000 + FRowsAdded++);
    r->SetParent(box);
    return r;
  }

 private:
  int FRowsAdded = 0;
};

TEST_F(ScrollTest, ScrollbarThinUntilThePointerComesAndItsValues) {
  auto* bar = new FXScrollbar(form);
  bar->SetParent(form);
  bar->SetBounds(10, 10, 12, 225);
  int changes = 0;
  bar->OnChange = [&](ui::TObject*) { ++changes; };
  EXPECT_TRUE(bar->Minimised());
  ui::TRect thumb = bar->PaintedThumb();
  EXPECT_EQ(std::vector<int>({thumb.Left, thumb.Right}), std::vector<int>({6, 9}));
  EXPECT_EQ(bar->TrackColor(), bar->DrawColors().BackGround());
  EXPECT_EQ(bar->ThumbLength(), 40);
  bar->SetPreferLeftSide(true);
  thumb = bar->PaintedThumb();
  EXPECT_EQ(std::vector<int>({thumb.Left, thumb.Right}), std::vector<int>({3, 6}));
  // The pointer comes: the track fades to the interior colour, the thumb is full width.
  ui::TPoint p = At(bar, 6, 100);
  host->MouseMoveTo(p.X, p.Y);
  Pump();
  EXPECT_FALSE(bar->Minimised());
  ASSERT_TRUE(LoopUntil([&] { return !bar->Fading(); }));
  EXPECT_EQ(bar->TrackColor(), bar->DrawColors().BackGroundInterior());
  EXPECT_EQ(bar->PaintedThumb().Width(), 6);
  // Values.
  bar->SetPageSize(50);
  const int V = 225 - 6 - 6 - 24;
  EXPECT_EQ(bar->ThumbLength(), V / 2);
  bar->SetPosition(150);
  EXPECT_EQ(bar->Position(), 100);
  EXPECT_EQ(changes, 1);
  bar->SetMin(20);
  bar->SetMax(10);
  EXPECT_EQ(std::vector<std::int64_t>({bar->Min(), bar->Max(), bar->Position()}), std::vector<std::int64_t>({10, 10, 10}));
  EXPECT_EQ(changes, 1) << "range changes fire nothing";
}

// A custom thumb length is taken while it is shorter than the bar along its direction: the height of
// a vertical bar, the width of a horizontal one.
TEST_F(ScrollTest, ACustomThumbIsShorterThanTheBarAlongItsDirection) {
  struct Case {
    FXOrientation orientation;
    int width, height, custom, expected;
  };
  for (const Case& c : {Case{FXOrientation::Vertical, 12, 225, 100, 100}, Case{FXOrientation::Vertical, 12, 225, 225, 0},
                        Case{FXOrientation::Horizontal, 225, 12, 100, 100}, Case{FXOrientation::Horizontal, 225, 12, 225, 0},
                        Case{FXOrientation::Horizontal, 225, 12, 20, 20}}) {
    auto* bar = new FXScrollbar(form);
    bar->SetParent(form);
    bar->SetOrientation(c.orientation);
    bar->SetBounds(10, 10, c.width, c.height);
    bar->SetCustomScrollbarSize(c.custom);
    EXPECT_EQ(bar->CustomScrollbarSize(), c.expected) << c.width << "x" << c.height << " asked " << c.custom;
    if (c.expected > 0) {
      EXPECT_EQ(bar->ThumbLength(), c.expected);
    }
    ui::TComponent::Free(bar);
  }
}

// A stored layout sets the box's own bars.
TEST_F(ScrollTest, AStoredLayoutSetsTheBarsOwnProperties) {
  ui::RegisterClass(FXScrollBox::StaticClass());
  auto* holder = ui::TCustomForm::CreateNew<ui::TForm>(app.get());
  ui::ReadComponentFromText(holder,
                            "object Holder: TForm\n  object Box: FXScrollBox\n"
                            "    ScrollBarVert.AutoMinimise = False\n    ScrollBarVert.SmallChange = 7\n"
                            "    ScrollBarHorz.EnableButtons = False\n  end\nend\n",
                            "box.form");
  auto* box = ui::FindComponentAs<FXScrollBox>(holder, "Box");
  EXPECT_FALSE(box->ScrollBarVert()->AutoMinimise());
  EXPECT_EQ(box->ScrollBarVert()->SmallChange(), 7);
  EXPECT_TRUE(box->ScrollBarHorz()->AutoMinimise());
  EXPECT_FALSE(box->ScrollBarHorz()->EnableButtons());
  ui::TComponent::Free(holder);
}

TEST_F(ScrollTest, RangesFromTopAlignedRows) {
  auto* box = new FXScrollBox(form);
  box->SetParent(form);
  box->SetBounds(0, 0, 300, 244);
  box->SetScrollExtendY(0);
  std::vector<FXPanel*> rows;
  for (int i = 0; i < 10; ++i) {
    auto* r = new FXPanel(form);
    r->SetHeight(50);
    r->SetAlign(ui::TAlign::alTop);
    r->SetTop(1000 + i);  // appended at the bottom
    r->SetParent(box);
    rows.push_back(r);
  }
  box->Realign();
  EXPECT_TRUE(box->ScrollBarVert()->Visible());
  EXPECT_EQ(box->ScrollBarVert()->Max(), 500 - 232);
  for (int i = 9; i >= 4; --i) ui::TComponent::Free(rows[size_t(i)]);
  box->Realign();
  EXPECT_EQ(box->ScrollBarVert()->Max(), 0);
  EXPECT_FALSE(box->ScrollBarVert()->Visible());
}

// Tab to a control below the list's view scrolls it into view (and back up with Shift+Tab), at
// once; the list's own bars are never tab stops.
TEST_F(ScrollTest, TheFocusedControlIsScrolledIntoView) {
  auto* box = new FXScrollBox(form);
  box->SetParent(form);
  box->SetBounds(0, 0, 300, 244);
  std::vector<FXSlider*> sliders;
  for (int i = 0; i < 8; ++i) {
    auto* s = new FXSlider(form);
    s->SetBounds(10, 42, 200, 40);
    s->SetParent(AddRow(box));
    sliders.push_back(s);
  }
  box->Realign();
  Pump();
  ASSERT_TRUE(box->ScrollBarVert()->Visible());
  EXPECT_FALSE(box->ScrollBarVert()->TabStop());
  EXPECT_FALSE(box->ScrollBarHorz()->TabStop());
  auto shown = [&](FXSlider* s) {
    const ui::TPoint top = box->ScreenToClient(s->ClientToScreen({0, 0}));
    return top.Y >= 0 && top.Y + s->Height() <= box->ClientHeight();
  };
  sliders[0]->SetFocus();
  for (size_t i = 1; i < sliders.size(); ++i) {
    host->Key(ui::VK_TAB);
    Pump();
    ASSERT_EQ(form->ActiveControl(), sliders[i]);
    EXPECT_TRUE(shown(sliders[i])) << i;
  }
  const auto scrolled = box->ScrollBarVert()->Position();
  EXPECT_GT(scrolled, 0);
  for (size_t i = sliders.size() - 1; i-- > 0;) {
    host->Key(ui::VK_TAB, ui::ssShift);
    Pump();
    EXPECT_TRUE(shown(sliders[i])) << i;
  }
  EXPECT_LT(box->ScrollBarVert()->Position(), scrolled);
}

// The mixer's list: 30 rows of 83 pixels aligned to the top with margins (top 20, sides 10),
// scrolled by wheel notches to the end and back.
TEST_F(ScrollTest, WheelScrollsRowsSmoothlyToTheEndAndBack) {
  auto* box = new FXScrollBox(form);
  box->SetParent(form);
  box->SetBounds(0, 0, 400, 400);
  box->SetScrollExtendY(0);
  for (int i = 0; i < 30; ++i) {
    AddRow(box);
  }
  box->Realign();
  FXScrollBoxScrollBar* bar = box->ScrollBarVert();
  const std::int64_t range = 30 * 103 - (400 - bar->Width());
  ASSERT_EQ(bar->Max(), range);
  auto rowsAt = [&](int offset) {
    int i = 0;
    for (int k = 0; k < box->ControlCount(); ++k) {
      auto* r = dynamic_cast<FXPanel*>(box->Controls(k));
      if (!r) continue;
      if (r->Top() != i * 103 + 20 - offset || r->Left() != 10 || r->Width() != 400 - bar->Width() - 20) return false;
      ++i;
    }
    return i == 30;
  };
  ui::TPoint p = At(box, 100, 100);
  host->MouseMoveTo(p.X, p.Y);
  // One notch down: 25 pixels, as 20 and then 5.
  std::vector<std::int64_t> seen;
  bar->OnChange = [&, inner = bar->OnChange](ui::TObject* s) {
    seen.push_back(bar->Position());
    inner(s);
  };
  host->Wheel(p.X, p.Y, -120);
  Pump();
  ASSERT_TRUE(LoopUntil([&] { return !box->Scrolling(); }));
  EXPECT_EQ(seen, (std::vector<std::int64_t>{20, 25}));
  EXPECT_TRUE(rowsAt(25));
  int notches = 0;
  while (bar->Position() < range && notches < 200) {
    host->Wheel(p.X, p.Y, -120);
    Pump();
    ASSERT_TRUE(LoopUntil([&] { return !box->Scrolling(); }));
    ++notches;
  }
  EXPECT_EQ(bar->Position(), range) << "max " << bar->Max() << " after " << notches << " notches";
  EXPECT_TRUE(rowsAt(static_cast<int>(range)));
  // The thumb matches the view: at the end it touches the last possible place.
  const int T = bar->Width(), V = bar->Height() - 6 - 6 - 2 * T;
  EXPECT_EQ(bar->SliderRect().Top, 3 + (V - bar->ThumbLength()) + T);
  host->Wheel(p.X, p.Y, 120, ui::ssCtrl);  // Ctrl: no scrolling
  Pump();
  ASSERT_TRUE(LoopUntil([&] { return !box->Scrolling(); }));
  EXPECT_EQ(bar->Position(), range);
  box->SetAnimation(false);
  while (bar->Position() > 0 && notches-- > -300) {
    host->Wheel(p.X, p.Y, 120);
    Pump();
  }
  EXPECT_EQ(bar->Position(), 0);
  EXPECT_TRUE(rowsAt(0));
}

// A wheel gesture that began scrolling the list goes on scrolling it when a slider comes under the
// still pointer; a rest, or a move of the pointer, ends it and the slider takes the next turn.
TEST_F(ScrollTest, AWheelGestureStaysWithTheListItBeganOn) {
  auto* box = new FXScrollBox(form);
  box->SetParent(form);
  box->SetBounds(0, 0, 400, 400);
  box->SetScrollExtendY(0);
  box->SetAnimation(false);
  std::vector<FXSlider*> sliders;
  for (int i = 0; i < 10; ++i) {
    auto* r = AddRow(box);
    auto* s = new FXSlider(form);
    s->SetParent(r);
    s->SetBounds(0, 40, 300, 40);
    s->SetPosition(50);
    sliders.push_back(s);
  }
  box->Realign();
  FXScrollBoxScrollBar* bar = box->ScrollBarVert();
  // Over the gap above the first row's slider; one notch scrolls 25 pixels.
  const ui::TPoint p = At(box, 100, 40);
  auto moved = [&] {
    int n = 0;
    for (FXSlider* s : sliders) n += s->Position() != 50;
    return n;
  };
  host->MouseMoveTo(p.X, p.Y);
  for (int notch = 1; notch <= 4; ++notch) {
    host->Wheel(p.X, p.Y, -120);
    Pump();
    EXPECT_EQ(bar->Position(), 25 * notch) << "notch " << notch;
  }
  EXPECT_EQ(moved(), 0) << "the sliders that came under the pointer kept their values";
  // The pointer moves (onto a slider): a new gesture, the slider's.
  FXSlider* under = nullptr;
  for (FXSlider* s : sliders)
    if (ui::TRect::FromSize(s->ClientToScreen({0, 0}).X, s->ClientToScreen({0, 0}).Y, s->Width(), s->Height())
            .Contains({p.X, p.Y + 30}))
      under = s;
  ASSERT_NE(under, nullptr);
  host->MouseMoveTo(p.X, p.Y + 30);
  host->Wheel(p.X, p.Y + 30, -120);
  Pump();
  EXPECT_EQ(bar->Position(), 100);
  EXPECT_EQ(under->Position(), 49);
  // After a rest, the wheel over the list's gap scrolls it; after another, the slider there takes it.
  LoopUntil([] { return false; }, ui::TApplication::kWheelGestureMs + 100);
  host->MouseMoveTo(p.X, p.Y);
  host->Wheel(p.X, p.Y, 120);
  Pump();
  EXPECT_EQ(bar->Position(), 75);
  EXPECT_EQ(under->Position(), 49);
}

// Rows go while the list is scrolled to the end: the range shrinks with them and what is left is in
// view (the mixer's rows: 83 pixels, margins top 20 and sides 10).
TEST_F(ScrollTest, RowsRemovedWhileScrolledToTheEndStayInView) {
  auto* box = new FXScrollBox(form);
  box->SetParent(form);
  box->SetBounds(0, 0, 364, 244);
  box->SetScrollExtendY(0);
  std::vector<FXPanel*> rows;
  for (int i = 0; i < 21; ++i) {
    auto* r = AddRow(box);
    rows.push_back(r);
  }
  auto* marker = new FXPanel(form);  // a child placed by hand scrolls along
  marker->SetBounds(5, 30, 10, 10);
  marker->SetParent(box);
  box->Realign();
  FXScrollBoxScrollBar* bar = box->ScrollBarVert();
  bar->SetPosition(bar->Max());
  ASSERT_GT(bar->Position(), 1500);
  const int markerTop = marker->Top();
  const std::int64_t scrolled = bar->Position();
  for (int i = 20; i >= 1; --i) ui::TComponent::Free(rows[size_t(i)]);
  box->Realign();
  EXPECT_EQ(rows[0]->Top(), 20) << "the row left is at the top of the list, in view";
  EXPECT_EQ(bar->Position(), bar->Max());
  EXPECT_EQ(marker->Top(), markerTop + static_cast<int>(scrolled - bar->Position()));
}

// Smooth scrolling steps 20 pixels a frame by the time that passed: a tick 1 ms after the last
// moves a pixel, not a frame's worth, so ten notches are not done within one frame.
TEST(SmoothScroll, StepsByElapsedTime) {
  struct TCase {
    int remaining, elapsedMs, step;
  } cases[] = {{250, 16, 20}, {250, 1, 1}, {250, 8, 10}, {250, 48, 60}, {10, 16, 10}, {-250, 16, -20},
               {-3, 48, -3},  {0, 16, 0}};
  for (const TCase& c : cases)
    EXPECT_EQ(SmoothScrollStep(c.remaining, c.elapsedMs), c.step) << c.remaining << " after " << c.elapsedMs << " ms";
}

}  // namespace
}  // namespace lumo
