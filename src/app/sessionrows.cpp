#include "app/sessionrows.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "app/appidentity.h"
#include "app/rowanimation.h"
#include "app/volumelist.h"
#include "lumo/thememanager.h"
#include "platform/ui/window.h"

namespace app {

void ShowName(lumo::FXTextBox* box, const std::string& name, const std::string& media) {
  const std::string line = sys::PlainLine(name, kRowNameChars);
  box->SetText(line);
  // What it plays tells two rows of one program apart.
  const std::string playing = sys::PlainLine(media, kRowHintChars);
  const std::string hint = sys::PlainLine(name, kRowHintChars);
  box->SetHint(playing.empty() || playing == hint ? hint : sys::PlainLine(hint + " \u2014 " + playing, kRowHintChars));
  box->SetShowHint(true);
  // What a screen reader says for the row and its controls.
  if (ui::TWinControl* row = box->Parent()) {
    const int id = static_cast<int>(box->Tag());
    row->SetAccessibleName(line);
    if (auto* c = row->FindChildControl(Named(kMuteName, id))) c->SetAccessibleName("Mute " + line);
    if (auto* c = row->FindChildControl(Named(kSliderName, id))) c->SetAccessibleName("Volume " + line);
    if (auto* c = row->FindChildControl(Named(kIconName, id))) c->SetAccessibleName(line);
  }
}

lumo::FXButton* MuteButtonLike(lumo::FXButton* Model, lumo::FXPanel* Row, int ID, int Left, int Top) {
  auto* mute = RowControl<lumo::FXButton>(Row, kMuteName, ID, Left, Top, 40, 40, ui::akLeft | ui::akTop);
  mute->SetButtonKind(lumo::FXButtonKind::Flat);
  mute->SetText("");
  mute->SetImageScale(1.15);
  mute->Image()->Assign(Model->Image());
  mute->SetStateImage(Model->StateImage());
  mute->SetStateDuration(0);
  mute->SetAccessibleRole(ui::TAccRole::ToggleButton);  // on while muted
  mute->SetShowText(false);
  return mute;
}

lumo::FXPanel* NewRow(ui::TWinControl* List, int ID, int Height, int Side, int Above) {
  auto* row = new lumo::FXPanel(List);
  row->SetTag(ID);
  row->SetName(Named(kRowName, ID));
  row->SetBackgroundColor(lumo::FXBackgroundColor::Content);
  row->SetHeight(Height);
  row->SetAlign(ui::TAlign::alTop);
  row->SetTop(99999);
  row->SetAlignWithMargins(true);
  row->Margins()->SetMargins(Side, Above, Side, 0);
  return row;
}

// ---- new sessions ----

audio::HRESULT TAudioSessionCountUpdater::OnSessionCreated(audio::IAudioSessionControl* NewSession) {
  audio::TComPtr<audio::IAudioSessionControl> session(NewSession);  // held until the window has it
  ui::Synchronize([session, self = this] {
    TSoundVolume* w = SoundVolume;
    if (!w || !*w->FAlive) return;  // the window has closed
    if (!w->Listens(self)) return;  // a session of an output the window has left
    ui::LockWindowUpdate(w->Handle());
    try {
      w->LoadAppEntry(session.Get());
      w->CreateSession(session.Get());
    } catch (...) {
      ui::LockWindowUpdate(nullptr);
      throw;
    }
    ui::LockWindowUpdate(nullptr);
  });
  return audio::S_OK;
}

// ---- session rows ----

void TSoundVolume::LoadMixers() {
  FHidden.clear();
  for (size_t i = AppManagers.size(); i-- > 0;)
    if (i < AppManagers.size()) DeleteSoundLeveler(AppManagers[i]->Tag());
  AppManagers.clear();
  FRowDevice.clear();
  if (!SessionManager) return;  // no output device
  if (audio::Failed(SessionManager->GetSessionEnumerator(SessionEnumerator.Put()))) return;
  int count = 0;
  if (audio::Failed(SessionEnumerator->GetCount(&count))) return;
  // A session whose row fails does not keep the others from theirs; the first failure is raised
  // after them.
  std::exception_ptr failure;
  for (int i = 0; i < count; ++i) {
    audio::TComPtr<audio::IAudioSessionControl> session;
    if (audio::Failed(SessionEnumerator->GetSession(i, session.Put()))) continue;
    try {
      CreateSession(session.Get());
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  LoadOtherOutputs();
}

std::string SessionDevice(audio::IAudioSessionControl2* Control) {
  audio::TComPtr<audio::IAudioSessionRouting> routing;
  std::string id;
  if (Control && audio::Succeeded(audio::QueryInterface(static_cast<audio::IUnknown*>(Control), routing.Put())))
    routing->GetEndpointId(&id);
  return id;
}

namespace {
std::string InstanceOf(vexo::TAppAudioManager* m) {
  try {
    return m->SessionInstanceIdentifier();
  } catch (const sys::EOSError&) {
    return "";
  }
}
}  // namespace

void TSoundVolume::CreateSession(audio::IAudioSessionControl* SessionControl) {
  audio::TComPtr<audio::IAudioSessionControl2> control;
  if (audio::Failed(audio::QueryInterface(SessionControl, control.Put()))) return;
  std::uint32_t pid = 0;
  control->GetProcessId(&pid);
  // A session the window holds already: the list and the new-session news can both bring one
  // that starts while the list is read.
  std::string instance;
  if (audio::Succeeded(control->GetSessionInstanceIdentifier(&instance)))
    for (auto* m : AppManagers)
      if (InstanceOf(m) == instance) return;
  // Programs that give no process id are not duplicates of each other. A duplicate is kept aside:
  // it takes the row when the row's own session ends.
  // Each output's rows are its own: a program on two outputs has a row on each.
  const std::string device = SessionDevice(control.Get());
  if (!ShowDuplicateChannels && pid != 0 && IndexOfProcess(pid, device) != -1) {
    std::erase_if(FHidden, [&](const audio::TComPtr<audio::IAudioSessionControl2>& h) {
      audio::AudioSessionState st = audio::AudioSessionStateExpired;
      std::string other;
      return audio::Failed(h->GetState(&st)) || st == audio::AudioSessionStateExpired ||
             (audio::Succeeded(h->GetSessionInstanceIdentifier(&other)) && other == instance);
    });
    FHidden.push_back(control);
    return;
  }
  auto* manager = new vexo::TAppAudioManager();
  AppManagers.push_back(manager);
  const int id = GenerateID();
  manager->SetTag(id);
  FRowDevice[id] = device;
  manager->SetSessionControl2(control);
  manager->LoadVolumeController();
  // The handlers are in place before the notifications start, so that none is missed; each runs
  // on the window thread through a blocking hand-off, after this method.
  std::shared_ptr<bool> alive = FAlive;
  manager->SetOnVolumeChange([this, alive](vexo::TAppAudioManager* s, float v, bool m) {
    Deliver(alive, [this, s, v, m] { VolumeChanged(s, v, m); });
  });
  manager->SetOnDisplayNameChange([this, alive](vexo::TAppAudioManager* s, const std::string& n) {
    Deliver(alive, [this, s, n] { DisplayNameChanged(s, n); });
  });
  manager->SetOnMediaNameChange([this, alive](vexo::TAppAudioManager* s, const std::string& n) {
    Deliver(alive, [this, s, n] { MediaNameChanged(s, n); });
  });
  manager->SetOnIconChange([this, alive](vexo::TAppAudioManager* s, const std::string& p) {
    Deliver(alive, [this, s, p] { IconChanged(s, p); });
  });
  manager->SetOnStateChanged([this, alive](vexo::TAppAudioManager* s, audio::AudioSessionState st) {
    Deliver(alive, [this, s, st] { StateChanged(s, st); });
  });
  manager->RegisterEventNotifier();
  // A session that ended before it was watched would never say so: it gets no row. One that ends
  // from here on reports it.
  audio::AudioSessionState state = audio::AudioSessionStateExpired;
  if (audio::Failed(control->GetState(&state)) || state == audio::AudioSessionStateExpired) {
    DeleteSoundLeveler(id);
    return;
  }
  // A row is built whole or not at all.
  try {
    if (!RowExists(id)) AddSoundLeveler(id);
  } catch (const sys::EOSError& e) {
    DeleteSoundLeveler(id);
    if (!Vanished(e)) throw;
  } catch (...) {
    DeleteSoundLeveler(id);
    throw;
  }
}

void TSoundVolume::BringBackHidden(std::uint32_t PID, const std::string& Device) {
  if (ShowDuplicateChannels || PID == 0 || IndexOfProcess(PID, Device) != -1) return;
  // The first that still plays takes the row (sessions that have ended are dropped); the others
  // are kept aside again behind it.
  for (auto& h : std::exchange(FHidden, {})) {
    std::uint32_t pid = 0;
    if (audio::Succeeded(h->GetProcessId(&pid)) && pid == PID && SessionDevice(h.Get()) == Device) CreateSession(h.Get());
    else FHidden.push_back(h);
  }
}

void TSoundVolume::DeleteSoundLeveler(int ID) {
  for (int k = FXScrollBox1->ControlCount() - 1; k >= 0; --k) {
    auto* row = dynamic_cast<lumo::FXPanel*>(FXScrollBox1->Controls(k));
    if (!row || row->Tag() == 0 || row->Tag() != ID) continue;
    TCreateNewAnim::RowGone(row);
    FXScrollBox1->RemoveControl(row);
    ui::TComponent::Free(row);
  }
  FRowDevice.erase(ID);
  ArrangeRows();
  const int i = IndexOfID(ID);
  if (i == -1) return;
  vexo::TAppAudioManager* manager = AppManagers[size_t(i)];
  manager->UnRegisterEventNotifier();
  AppManagers.erase(AppManagers.begin() + i);
  // Freed once no delivery to it is running (one may be waiting for this very work item).
  manager->Free();
}

int TSoundVolume::GenerateID() const {
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> range(1, 999998);
  int id;
  do id = range(random);
  while (IndexOfID(id) != -1);
  return id;
}

void TSoundVolume::AddSoundLeveler(int ID) {
  const int i = IndexOfID(ID);
  if (i == -1) return;
  vexo::TAppAudioManager* M = AppManagers[size_t(i)];
  // What the row shows is read before anything is built, so that a session that cannot be read
  // leaves nothing behind.
  const bool muted = M->Mute();
  const float volume = M->Volume();
  const bool active = M->State() == audio::AudioSessionStateActive;
  const std::string caption = GetSessionCaption(M);
  const std::string media = M->MediaName();

  lumo::FXPanel* row = NewRow(FXScrollBox1, ID, Scaled(83), Scaled(10), Scaled(60));
  struct TUnbuilt {  // frees the row unless it was built whole
    lumo::FXPanel* row;
    ~TUnbuilt() {
      if (row) ui::TComponent::Free(row);
    }
  } unbuilt{row};
  row->SetParent(FXScrollBox1);
  // The row's controls are placed as at 96 dots per inch, then scaled with the rest of the window.
  const int width = row->Width() * 96 / PixelsPerInch();

  lumo::FXButton* mute = MuteButtonLike(FXButton1, row, ID, 10, 42);
  mute->SetOpacity(0);
  mute->SetStateEnabled(muted);
  mute->OnClick = [this](ui::TObject* s) { MuteChange(s); };
  mute->UpdateTheme(false);

  auto* slider = RowControl<lumo::FXSlider>(row, kSliderName, ID, 56, 42, width - 66, 40, ui::akLeft | ui::akTop | ui::akRight);
  slider->SetOpacity(0);
  slider->SetMax(kVolumeScale);
  slider->SetSmallChange(20000);
  slider->SetPosition(VolumeToPosition(volume));
  slider->OnChange = [this](ui::TObject* s) { SliderVolumeChange(s); };
  slider->OnHint = [this](lumo::FXSlider* s, std::string& h) { ShortIntValue(s, h); };
  slider->SetAccessibleDecimals(RoundVolume ? 0 : 1);
  slider->UpdateTheme(false);

  auto* icon = RowControl<lumo::FXIconView>(row, kIconName, ID, 10, 6, 40, 30, ui::akLeft | ui::akTop);
  icon->SetImage(FXIconView1->Image());
  LoadSessionIcon(M, icon);
  icon->UpdateTheme(false);

  auto* name = RowControl<lumo::FXTextBox>(row, kNameName, ID, 56, 6, width - 66, 30, ui::akLeft | ui::akTop | ui::akRight);
  name->SetOpacity(0);
  // The name keeps the row's width whatever its length: cut with an ellipsis, whole in the hint.
  name->SetAutoSize(false);
  name->SetBounds(56, 6, width - 66, 30);
  name->SetElipsis(true);
  ShowName(name, caption, media);
  name->UpdateTheme(false);

  auto* play = RowControl<lumo::FXTextBox>(row, kPlayName, ID, 35, 20, 20, 20, ui::akLeft | ui::akTop | ui::akRight);
  play->SetOpacity(0);
  play->SetTransparent(false);
  play->TextFont()->SetName(lumo::ThemeManager->IconFont());
  play->SetAccessibleName("Playing");  // first: the glyph is no name to read out
  play->SetText(Glyph(0xF5B0));
  lumo::FXColorSets* colors = play->CustomColors();
  colors->SetEnabled(true);
  colors->SetLightBackGround(lumo::ThemeManager->SystemColorSet->LightBackGroundInterior());
  colors->SetLightForeGround(0x228B22);
  colors->SetDarkBackGround(lumo::ThemeManager->SystemColorSet->DarkBackGroundInterior());
  colors->SetDarkForeGround(0x00FC7C);
  play->SetVisible(active);
  play->UpdateTheme(false);

  if (PixelsPerInch() != 96)
    for (int k = 0; k < row->ControlCount(); ++k) row->Controls(k)->ChangeScale(PixelsPerInch(), 96, true);

  for (ui::TControl* c : std::initializer_list<ui::TControl*>{row, mute, slider, icon, name, play}) MakeRowMenuOpener(c, ID);
  unbuilt.row = nullptr;
  ArrangeRows();
  TCreateNewAnim::Start(row);
}

// The session handlers run on the window thread, inside their delivery: Sender lives until the
// delivery ends even when its row goes meanwhile.
void TSoundVolume::VolumeChanged(vexo::TAppAudioManager* Sender, float NewVolume, bool NewMute) {
  const int id = Sender->Tag();
  // While levels of this window are being sent, the news are their echoes, older than the slider.
  auto* s = dynamic_cast<lumo::FXSlider*>(FindControl(FXScrollBox1, Named(kSliderName, id)));
  if (s && !FVolumeWriter->Busy(id)) s->SetPosition(VolumeToPosition(NewVolume));
  if (lumo::FXButton* b = MuteButton(id); b && !FVolumeWriter->Busy(MuteKey(id))) b->SetStateEnabled(NewMute);
}

void TSoundVolume::StateChanged(vexo::TAppAudioManager* Sender, audio::AudioSessionState NewState) {
  const int id = Sender->Tag();
  if (NewState == audio::AudioSessionStateExpired) {
    std::uint32_t pid = 0;
    try {
      pid = Sender->ProcessID();
    } catch (const sys::EOSError&) {  // the server is going: the rows follow it anyway
    }
    const std::string device = RowDevice(id);
    DeleteSoundLeveler(id);
    BringBackHidden(pid, device);
    return;
  }
  if (auto* c = FindControl(FXScrollBox1, Named(kPlayName, id))) c->SetVisible(NewState == audio::AudioSessionStateActive);
}

void TSoundVolume::DisplayNameChanged(vexo::TAppAudioManager* Sender, const std::string& NewDisplayName) {
  if (auto* c = dynamic_cast<lumo::FXTextBox*>(FindControl(FXScrollBox1, Named(kNameName, Sender->Tag()))))
    UnlessVanished([&] { ShowName(c, NewDisplayName, Sender->MediaName()); });
}

void TSoundVolume::MediaNameChanged(vexo::TAppAudioManager* Sender, const std::string& NewMediaName) {
  if (auto* c = dynamic_cast<lumo::FXTextBox*>(FindControl(FXScrollBox1, Named(kNameName, Sender->Tag()))))
    ShowName(c, c->Text(), NewMediaName);
}

void TSoundVolume::IconChanged(vexo::TAppAudioManager* Sender, const std::string&) {
  auto* view = dynamic_cast<lumo::FXIconView*>(FindControl(FXScrollBox1, Named(kIconName, Sender->Tag())));
  const int i = IndexOfID(Sender->Tag());
  if (view && i != -1) UnlessVanished([&] { LoadSessionIcon(AppManagers[size_t(i)], view); });
}

}  // namespace app
