// The plain modal message box.
#pragma once

#include <functional>
#include <string>

namespace ui {

// A plain modal message box (text and OK); returns mrOk. Without an application the text goes
// to standard error.
int ShowMessageBox(const std::string& text, const std::string& caption = "");
// Replaces how message boxes are shown (tests record them); returns the previous handler.
using TMessageBoxHandler = std::function<int(const std::string& text, const std::string& caption)>;
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);

}  // namespace ui
