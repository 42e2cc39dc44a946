// A headless application with the theme manager and one shown form, for tests of themed controls.
#pragma once

#include "../platform/ui/ui_fixture.h"
#include "lumo/thememanager.h"
#include "platform/ui/thread.h"

namespace lumo::test {

class ThemedTest : public ui::test::UiTest {
 protected:
  explicit ThemedTest(int FormWidth = 500, int FormHeight = 400) : FFormWidth(FormWidth), FFormHeight(FormHeight) {}
  void SetUp() override {
    UiTest::SetUp();
    CreateThemeManager();
    form = MakeForm(FFormWidth, FFormHeight);
  }
  void TearDown() override {
    ui::TThread::WaitForAll(2000);  // animations still running hand their last steps over
    FreeThemeManager();
    UiTest::TearDown();
  }
  ui::TForm* form = nullptr;

 private:
  int FFormWidth, FFormHeight;
};

}  // namespace lumo::test
