/*
 * Drives the form reader with layout text and checks both outcomes. The first test registers a
 * form class and its layout, lets Create build the form from them, compares the result with the
 * text, then shows the form and runs the loop so that the handlers named in the layout fire. The
 * second passes broken texts straight to ReadComponentFromText and checks the reported file, line
 * and message, and that no components remain. The class and its layout have to be registered
 * before Create is called.
 */
#include "platform/ui/formreader.h"

#include <gtest/gtest.h>

#include "platform/ui/extctrls.h"
#include "platform/ui/stdctrls.h"
#include "ui_fixture.h"

namespace ui {
namespace {

using test::UiTest;

class TReadForm : public TForm {
  UI_DECLARE_CLASS(TReadForm)
 public:
  explicit TReadForm(TComponent* owner) : TForm(owner) {
    // The layout refers to handlers by these strings, so they are registered in the constructor,
    // before any layout is read into the form; a name with no match is a read error.
    RegisterHandler("ButtonClick", TNotifyEvent([this](TObject*) { ++Clicks; }));
    RegisterHandler("FormCreate", TNotifyEvent([this](TObject*) { CreatedWithChildren = ComponentCount(); }));
    RegisterHandler("Tick", TNotifyEvent([this](TObject*) { ++Ticks; }));
  }
  // CreatedWithChildren starts at -1 so that an OnCreate that never ran differs from one that ran
  // on an empty form.
  int Clicks = 0, Ticks = 0, CreatedWithChildren = -1;
};
UI_IMPLEMENT_CLASS(TReadForm, TForm, (void)b)

const char* kLayout = R"(object ReadForm: TReadForm
  Caption = 'It''s a '#$41'test'#10 +
    ' continued'
  ClientWidth = 384
  ClientHeight = 461
  Color = clBtnFace
  BorderIcons = [biSystemMenu]
  Constraints.MinHeight = 400
  Font.Height = -12
  Font.Style = [fsBold]
  OnCreate = FormCreate
  // a comment
  object Panel1: TPanel
    Left = 10
    Top = 20
    Width = 364
    Height = 421
    Align = alClient
    AlignWithMargins = True
    Margins.Left = 10
    Margins.Top = 20
    Margins.Right = 10
    Margins.Bottom = 20
    Color = $FBFBFB
    object Button1: TButton
      Left = 56
      Top = 42
      Width = 275
      Height = 40
      Anchors = [akLeft, akTop, akRight]
      Caption = 'Caf'#233
      TabOrder = 0
      OnClick = ButtonClick
    end
  end
  object Timer1: TTimer
    Interval = 25
    OnTimer = Tick
  end
end
)";

TEST_F(UiTest, FormFileBuildsTheTreeWithSubPropertiesAndHandlers) {
  RegisterClass(TReadForm::StaticClass());
  RegisterFormResource("TReadForm", kLayout, "read.form");
  auto* f = TCustomForm::Create<TReadForm>(app.get());
  // The caption joins five pieces: a doubled quote gives one quote, #$41 is hexadecimal for 'A',
  // #10 is the line feed, and + carries the string on to the next line.
  EXPECT_EQ(f->Caption(), "It's a Atest\n continued");
  EXPECT_EQ(f->ClientWidth(), 384);
  EXPECT_EQ(f->ClientHeight(), 461);
  EXPECT_EQ(f->Constraints()->MinHeight(), 400);
  EXPECT_EQ(f->Font()->Style(), gfx::fsBold);
  EXPECT_EQ(f->BorderIcons(), biSystemMenu);
  // The three are Panel1, Button1 and Timer1: the button sits inside the panel but is still
  // counted among the form's components.
  EXPECT_EQ(f->CreatedWithChildren, 3);  // OnCreate runs after the whole layout is read

  auto* panel = FindComponentAs<TPanel>(f, "Panel1");
  auto* button = FindComponentAs<TButton>(f, "Button1");
  EXPECT_EQ(button->Parent(), panel);
  EXPECT_EQ(panel->Color(), 0xFBFBFBu);
  EXPECT_EQ(panel->Margins()->Top(), 20);
  // #233 is the code point U+00E9, which takes two bytes in UTF-8.
  EXPECT_EQ(button->Caption(), "Caf\xC3\xA9");
  EXPECT_EQ(button->Anchors(), akLeft | akTop | akRight);
  // Aligning leaves the designed bounds as they were: 384 less margins of 10 and 10 is 364, and
  // 461 less 20 and 20 is 421.
  EXPECT_EQ(panel->BoundsRect(), TRect::FromSize(10, 20, 364, 421));
  EXPECT_FALSE(panel->HasState(csReading) || button->HasState(csLoading));

  f->Show();
  TPoint p = button->ClientToScreen({5, 5});
  host->Click(p.X, p.Y);
  app->RunFor(80);
  EXPECT_EQ(f->Clicks, 1);
  EXPECT_GE(f->Ticks, 1);
  f->SetClientWidth(484);  // the anchor rule was recorded against the designed size
  // The client width grows by 100 (384 to 484), the client-aligned panel grows with it, and the
  // button, anchored left and right, goes from 275 to 375.
  EXPECT_EQ(button->Width(), 375);
}

TEST_F(UiTest, FormFileErrorsNameTheLineAndLeaveNothingBehind) {
  RegisterClass(TReadForm::StaticClass());
  struct Case {
    const char* text;
    int line;
    const char* message;
  } cases[] = {
      {"object F: TReadForm\n  Left = ]\nend\n", 2, "value expected but ']' found"},
      {"object F: TReadForm\n  object P: TPanel\n    Align = alMiddle\n  end\nend\n", 3,
       "one of alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom expected for property Align"},
      {"object F: TReadForm\n  object P: TPanel\n  end\n  object Q: TNoSuchClass\n  end\nend\n", 4,
       "class TNoSuchClass not found"},
      {"object F: TReadForm\n  object P: TPanel\n    Nope = 1\n  end\nend\n", 3, "property Nope of TPanel not found"},
      {"object F: TReadForm\n  object P: TPanel\n    OnClick = Missing\n  end\nend\n", 3,
       "handler Missing for OnClick not found"},
      {"object F: TReadForm\n  object P: TPanel\n    Caption = 'open\n  end\nend\n", 3, "closing quote expected"},
      {"object F: TReadForm\n  object P: TPanel\n  end\n  object P: TPanel\n  end\nend\n", 4,
       "A component named P already exists"},
      {"object F: TReadForm\n  Margins.Nope.Deeper = 1\nend\n", 2, "property Nope of TMargins not found"},
      {"object F: TOtherForm\nend\n", 1, "class TReadForm expected but TOtherForm found"},
      {"object F: TReadForm\n  object P: TPanel\n", 3, "'end' expected but end of file found"},
      {"object F: TReadForm\n  Caption = {41\n    4G}\nend\n", 3, "hexadecimal digit or '}' expected but 'G' found"},
      {"object F: TReadForm\n  Caption = {414}\nend\n", 2, "an even number of hexadecimal digits"},
      {"object F: TReadForm\n  Caption = {4142}\nend\n", 2, "string expected for property Caption"},
  };
  for (const auto& c : cases) {
    // Each case gets its own form, so nothing read in one can disturb the next.
    auto* f = TCustomForm::CreateNew<TReadForm>(app.get());
    try {
      ReadComponentFromText(f, c.text, "bad.form");
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const EFormReadError& e) {
      EXPECT_EQ(e.File(), "bad.form");
      EXPECT_EQ(e.Line(), c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(f->ComponentCount(), 0) << c.text;  // every component made before the error is gone
    EXPECT_EQ(f->ControlCount(), 0);
    // A failed read throws but leaves the form itself alive, so the test still has to free it.
    TComponent::Free(f);
  }
  // Creating a form whose stored layout is broken fails as a whole and frees the form.
  RegisterFormResource("TReadForm", "object ReadForm: TReadForm\n  object P: TPanel\n    Width = 'x'\n  end\nend\n",
                       "broken.form");
  // When Create throws, no pointer comes back to inspect, so the screen's form count before and
  // after shows that the form is gone.
  int forms = Screen->FormCount();
  EXPECT_THROW(TCustomForm::Create<TReadForm>(app.get()), EFormReadError);
  EXPECT_EQ(Screen->FormCount(), forms);
}

}  // namespace
}  // namespace ui
