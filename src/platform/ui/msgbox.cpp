/*
 * Shows a text with an OK button in a modal form built on the spot, or hands it to a replacement
 * handler.
 */
#include "platform/ui/msgbox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/core/thread.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

namespace ui {

// ---- message box -------------------------------------------------------------------------

namespace {
// A function-local static is built on first use, so a handler can be set during static
// initialisation too.
TMessageBoxHandler& MessageBoxHandler() {
  static TMessageBoxHandler h;
  return h;
}
}  // namespace

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
  TMessageBoxHandler old = std::move(MessageBoxHandler());
  MessageBoxHandler() = std::move(handler);
  return old;
}

int ShowMessageBox(const std::string& text, const std::string& caption) {
  // The handler comes first, so it also gets calls made off the main thread or without an
  // application.
  if (MessageBoxHandler()) return MessageBoxHandler()(text, caption);
  if (!Application || !IsMainThread()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return mrOk;
  }
  auto* f = TCustomForm::CreateNew<TForm>(nullptr);
  f->SetText(caption.empty() ? Application->Title : caption);
  f->SetBorderStyle(TBorderStyle::bsDialog);
  f->SetBorderIcons(biSystemMenu);
  f->SetPosition(TPosition::poMainFormCenter);
  // Read out whole as it opens, as a warning is.
  f->SetAccessibleRole(TAccRole::Alert);
  auto* label = new TLabel(f);
  label->SetParent(f);
  label->SetFont(f->Font());
  label->SetText(text);
  // A long text (a path, a reason) wraps rather than making the box wider than the screen.
  constexpr int kMaxTextWidth = 520;
  if (label->Width() > kMaxTextWidth) {
    // The width goes first because wrapping keeps the current width and fits only the height to
    // it.
    label->SetWidth(kMaxTextWidth);
    label->SetWordWrap(true);
  }
  label->SetLeft(24);
  label->SetTop(24);
  auto* ok = new TButton(f);
  ok->SetParent(f);
  ok->SetText("OK");
  ok->SetModalResult(mrOk);
  // The label has 24 on each side: one 520 wide gives a client width of 568, with the button's
  // left at 456.
  int w = std::max(280, label->Width() + 48);
  f->SetClientWidth(w);
  f->SetClientHeight(label->Height() + 96);
  ok->SetBounds(w - 24 - 88, label->Height() + 48, 88, 28);
  f->ScaleToDesktop();
  f->FocusControl(ok);
  // The OK button's click sets the form's modal result to mrOk.
  TModalResult r = f->ShowModal();
  TComponent::Free(f);
  return r == mrNone ? mrCancel : r;
}

}  // namespace ui
