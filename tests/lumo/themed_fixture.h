// A headless application with the theme manager and one shown form, for tests of themed controls.
#pragma once

#include <cstdlib>
#include <string>

#include "../platform/ui/ui_fixture.h"
#include "lumo/thememanager.h"
#include "platform/core/thread.h"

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
  // Saves the form as people see it, for looking at: into $MIXER_SCREENSHOT_DIR when set, else
  // the test's temporary folder (never the working folder).
  void SaveShot(const std::string& name) {
    const char* dir = std::getenv("MIXER_SCREENSHOT_DIR");
    const std::string path = (dir && *dir ? std::string(dir) + "/" : ::testing::TempDir()) + name;
    EXPECT_TRUE(host->SavePNG(form->NativeWindowId(), path)) << path;
  }
  ui::TForm* form = nullptr;

 private:
  int FFormWidth, FFormHeight;
};

}  // namespace lumo::test
