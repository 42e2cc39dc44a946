/*
 * Builds a form with one button in a headless application, lets the loop run and parses the JSON
 * dump written meanwhile. The path comes from MIXER_TREE_DUMP, which is set before the application
 * exists and cleared after it is gone.
 */
#include "platform/diag/treedump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/ui/stdctrls.h"
#include "platform/ui/ui_fixture.h"

namespace ui {
namespace {

TEST(TreeDump, WritesTheWindowsAndTheirControlsWhenAsked) {
  std::string path = ::testing::TempDir() + "tree_dump_test.json";
  // A dump left by an earlier run would otherwise pass the check that the file exists.
  std::remove(path.c_str());
  setenv("MIXER_TREE_DUMP", path.c_str(), 1);
  {
    TApplication app(std::make_unique<THeadlessHost>());
    DumpControlTreesWhereAsked(app);
    auto* f = TCustomForm::CreateNew<TForm>(&app);
    f->SetText("Volume Mixer");
    f->SetPosition(TPosition::poDesigned);
    f->SetBounds(10, 20, 300, 232);
    auto* b = new TButton(f);
    b->SetName("Mute");
    b->SetParent(f);
    b->SetBounds(5, 6, 40, 40);
    b->SetText("M");
    f->Show();
    app.RunFor(150);
    std::ifstream in(path);
    ASSERT_TRUE(in.good());
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = nlohmann::json::parse(ss.str());
    ASSERT_EQ(j["windows"].size(), 1u);
    auto& w = j["windows"][0];
    EXPECT_EQ(w["caption"], "Volume Mixer");
    EXPECT_EQ(w["visible"], true);
    auto& c = w["controls"][0];
    EXPECT_EQ(c["class"], "TButton");
    EXPECT_EQ(c["name"], "Mute");
    EXPECT_EQ(c["text"], "M");
    EXPECT_EQ(c["bounds"]["left"], 15);  // screen pixels: window left + control left
    // The button's top counts from below the title bar, so the bar's height is added between the
    // window's 20 and the button's 6.
    EXPECT_EQ(c["bounds"]["top"], 20 + f->TitleBarHeight() + 6);
    EXPECT_FALSE(c.contains("position"));  // a key the class does not have is left out
  }
  unsetenv("MIXER_TREE_DUMP");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace ui
