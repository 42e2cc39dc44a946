/*
 * Keeps the window's device menus, output sections and input section in step with the system's
 * audio devices. DevicesChanged is the entry point for device news: it refreshes an open menu, the
 * output row and the input section, then rebinds or renames the other outputs. For those,
 * ConnectOtherOutputs fills FOthers, LoadOtherOutputs adds their sessions and ArrangeRows builds
 * and places the rows, in that order. Menu choices and volume news arrive later through callbacks,
 * which test the shared FAlive flag and look rows up again by ID, since either may have changed
 * meanwhile.
 */
#include "app/devicechoice.h"

#include "app/appidentity.h"
#include "app/sessionrows.h"
#include "app/volumelist.h"
#include "lumo/thememanager.h"
#include "platform/sys/strings.h"
#include "platform/ui/application.h"

namespace app {

std::string MovedNotice(const std::string& Program, const std::string& Device) {
  return Program + " now plays on " + Device;
}

void ShowDeviceKind(lumo::FXIconView* View, vexo::TDeviceKind Kind) {
  const std::string glyph = Glyph(vexo::DeviceKindGlyph(Kind));
  // Repeated refreshes with an unchanged kind stop here and leave the view's image untouched.
  if (View->Image()->Enabled() && View->Image()->IconType() == lumo::FXIconType::SegoeIcon &&
      View->Image()->SelectSegoe() == glyph)
    return;
  lumo::FXIconSelect icon;
  icon.SetEnabled(true);
  icon.SetIconType(lumo::FXIconType::SegoeIcon);
  icon.SetSelectSegoe(glyph);
  View->SetImage(&icon);
}

namespace {
// The kind of the device with the id among the flow's, speakers (a microphone) when not found.
vexo::TDeviceKind KindOf(const std::vector<vexo::TAudioDevice>& Devices, const std::string& Id, audio::EDataFlow Flow) {
  for (const vexo::TAudioDevice& d : Devices)
    if (d.Id == Id) return d.Kind;
  return Flow == audio::eCapture ? vexo::TDeviceKind::Microphone : vexo::TDeviceKind::Speakers;
}

// Alt+Down opens the list, and so do Enter and Space without Alt. Ctrl rules out all of them;
// Shift makes no difference. Down alone and Alt+Enter are refused.
bool OpensList(std::uint16_t Key, ui::TShiftState Shift) {
  const bool alt = (Shift & ui::ssAlt) != 0, ctrl = (Shift & ui::ssCtrl) != 0;
  if (ctrl) return false;
  return alt ? Key == ui::VK_DOWN : (Key == ui::VK_RETURN || Key == ui::VK_SPACE);
}

// Shared by the default-device menus and the row menu's submenu. The item comes back without a
// click handler and not yet in a list; both are left to the caller, as is the meaning of Checked.
lumo::FXPopupItem* DeviceItem(ui::TComponent* Owner, const vexo::TAudioDevice& Device, bool Checked) {
  auto* item = new lumo::FXPopupItem(Owner);
  item->SetText(sys::PlainLine(Device.Name, kRowNameChars));
  item->SetRadioItem(true);
  item->SetChecked(Checked);
  lumo::FXIconSelect* icon = item->Image();
  icon->SetEnabled(true);
  icon->SetIconType(lumo::FXIconType::SegoeIcon);
  icon->SetSelectSegoe(Glyph(vexo::DeviceKindGlyph(Device.Kind)));
  return item;
}
}  // namespace

// ---- the device rows' lists ----

void TSoundVolume::MakeChooser(lumo::FXTextBox* Name, ui::TControl* Icon, audio::EDataFlow Flow) {
  // The handlers are assigned outright, replacing earlier ones, whereas MakeRowMenuOpener chains
  // to what it finds. Flow and Name are captured, so one method serves both the output and the
  // input row.
  Name->SetFocusLine(true);
  auto open = [this, Name, Flow](ui::TObject*) { OpenDeviceMenu(Flow, Name); };
  Name->OnClick = open;
  Icon->OnClick = open;
  Name->OnKeyDown = [this, Name, Flow](ui::TObject*, std::uint16_t& Key, ui::TShiftState Shift) {
    if (!OpensList(Key, Shift)) return;
    // Key is a reference: zeroing it leaves no key for whoever looks at it after this handler.
    Key = 0;
    OpenDeviceMenu(Flow, Name);
  };
  Name->SetHint(Flow == audio::eCapture ? "Choose the input device" : "Choose the output device");
}

void TSoundVolume::OpenDeviceMenu(audio::EDataFlow Flow, ui::TControl* Anchor) {
  if (!*FAlive || !vexo::CanChooseDevices()) return;
  // One menu object is made on first use and then serves both flows, so its title, accessible name
  // and items are set again at each opening.
  if (!FDeviceMenu) {
    FDeviceMenu = new lumo::FXPopupMenu(this);
    FDeviceMenu->SetName("DeviceMenu");
  }
  // Has to be set before FillDeviceMenu, which reads the flow from here; DevicesChanged relies on
  // it too when it refills a menu that is already open.
  FMenuFlow = Flow;
  FMenuAnchor = Anchor;
  FDeviceMenu->SetText(Flow == audio::eCapture ? "Input device" : "Output device");
  if (FDeviceMenu->Glass()) FDeviceMenu->Glass()->SetAccessibleName(FDeviceMenu->Text());
  FillDeviceMenu();
  FDeviceMenu->UpdateTheme(false);
  // The keys start on the device in use, as in a list that drops down.
  int checked = -1;
  for (int i = 0; i < FDeviceMenu->Items()->Count(); ++i)
    if (FDeviceMenu->Items()->Item(i)->Checked()) checked = i;
  // Stays -1, so no item is highlighted, when the list holds no default device.
  FDeviceMenu->SetHoverIndex(checked);
  // The anchor's lower left corner in screen coordinates, so the menu drops from under the row.
  FDeviceMenu->PopupAtPoint(Anchor->ClientToScreen({0, Anchor->Height()}));
}

// Rebuilds the items from the devices present now, ticking the flow's default. It neither opens
// nor lays out the menu: OpenDeviceMenu pops it up afterwards, and DevicesChanged calls
// ItemsChanged.
void TSoundVolume::FillDeviceMenu() {
  FDeviceMenu->Items()->Clear(true);
  const audio::EDataFlow flow = FMenuFlow;
  const std::vector<vexo::TAudioDevice> devices = vexo::GetAudioDevices(flow);
  for (const vexo::TAudioDevice& d : devices) {
    lumo::FXPopupItem* item = DeviceItem(FDeviceMenu, d, d.Default);
    // After the menu has gone: the window follows the new default as it follows any.
    item->OnClick = [alive = FAlive, id = d.Id, flow](ui::TObject*) {
      ui::Application->PostCall([alive, id, flow] {
        // The window may be gone by the time the posted call runs. The call holds its own copies
        // of the flag, the id and the flow, so it can find that out without touching the window.
        if (!*alive) return;
        UnlessVanished([&] { vexo::SetDefaultDevice(id, flow); });
      });
    };
    FDeviceMenu->Items()->Add(item);
  }
  // A disabled line explains the empty list instead of showing a menu with nothing in it.
  if (devices.empty()) {
    auto* none = new lumo::FXPopupItem(FDeviceMenu);
    none->SetText(flow == audio::eCapture ? "No input device" : kNoDeviceCaption);
    none->SetEnabled(false);
    FDeviceMenu->Items()->Add(none);
  }
}

void TSoundVolume::DevicesChanged() {
  if (!*FAlive) return;
  if (FDeviceMenu && FDeviceMenu->WindowShown()) {
    FillDeviceMenu();
    FDeviceMenu->ItemsChanged();
  }
  ShowOutputChoice();
  UpdateInputSection();
  if (!ShowAllDevices || !DefaultDevice) return;
  // Sections come and go with the outputs: the window binds the outputs there are now.
  std::vector<std::string> now, bound;
  // The default output is served by the main row and gets no section, so its id is kept out of the
  // comparison.
  const std::string def = vexo::GetDefaultDeviceId(audio::eRender);
  const std::vector<vexo::TAudioDevice> outputs = vexo::GetAudioDevices(audio::eRender);
  for (const vexo::TAudioDevice& d : outputs)
    if (d.Id != def) now.push_back(d.Id);
  for (const TOtherOutput& o : FOthers) bound.push_back(o.Id);
  bool renamed = false;
  for (TOtherOutput& o : FOthers)
    for (const vexo::TAudioDevice& d : outputs)
      if (d.Id == o.Id && (d.Name != o.Name || d.Kind != o.Kind)) {
        o.Name = d.Name;
        o.Kind = d.Kind;
        renamed = true;
      }
  // Vectors compare element by element: bound {A, B} against now {B} rebinds, and so does a mere
  // change of order to {B, A}.
  if (now != bound) {
    Rebind();
  } else if (renamed) {
    // The same outputs are still bound, so their sessions can stay; ArrangeRows puts a changed
    // name on the existing section.
    ArrangeRows();
  }
}

void TSoundVolume::ShowOutputChoice() {
  // The output row: its kind's icon, and a button where the system lets the user choose.
  const bool choose = vexo::CanChooseDevices();
  const std::vector<vexo::TAudioDevice> outputs = vexo::GetAudioDevices(audio::eRender);
  const bool bound = SystemAudio && SystemAudio->HasEndpoint();
  ShowDeviceKind(FXIconView1, bound ? KindOf(outputs, vexo::GetDefaultDeviceId(audio::eRender), audio::eRender)
                                    : vexo::TDeviceKind::Speakers);
  // The row is reachable by Tab and announced as a button only when a list can open and an output
  // is bound; otherwise it reads as a plain label.
  FXTextBox3->SetTabStop(choose && bound);
  FXTextBox3->SetAccessibleRole(choose && bound ? ui::TAccRole::PushButton : ui::TAccRole::Label);
}

// ---- every output in a section of its own ----

bool TSoundVolume::Listens(const TAudioSessionCountUpdater* Notifier) const {
  // Compares by identity, so a notifier dropped by ReleaseOtherOutputs no longer counts, even if
  // the same device has since been bound again with a new one.
  if (SessionNotifier.Get() == Notifier) return true;
  for (const TOtherOutput& o : FOthers)
    if (o.Notifier.Get() == Notifier) return true;
  return false;
}

// Rebuilds FOthers from the active outputs other than the default. It makes no rows: sections
// appear in ArrangeRows once an output has sessions. Without an enumerator or a default device, or
// when the enumeration fails, the list stays empty.
void TSoundVolume::ConnectOtherOutputs() {
  ReleaseOtherOutputs();
  if (!DeviceEnumerator || !DefaultDevice) return;
  std::string def;
  DefaultDevice->GetId(&def);
  audio::TComPtr<audio::IMMDeviceCollection> all;
  std::uint32_t count = 0;
  if (audio::Failed(DeviceEnumerator->EnumAudioEndpoints(audio::eRender, audio::DEVICE_STATE_ACTIVE, all.Put())) ||
      audio::Failed(all->GetCount(&count)))
    return;
  const std::vector<vexo::TAudioDevice> devices = vexo::GetAudioDevices(audio::eRender);
  for (std::uint32_t i = 0; i < count; ++i) {
    audio::TComPtr<audio::IMMDevice> device;
    audio::TComPtr<audio::IUnknown> made;
    TOtherOutput o;
    // The order of the tests matters: GetId fills o.Id before it is compared. The default is
    // passed over because the main row already covers it.
    if (audio::Failed(all->Item(i, device.Put())) || audio::Failed(device->GetId(&o.Id)) || o.Id == def) continue;
    // Gone meanwhile: its news follow.
    if (audio::Failed(device->Activate(audio::TActivateKind::SessionManager2, audio::CLSCTX_INPROC_SERVER, made.Put())) ||
        audio::Failed(audio::QueryInterface(made.Get(), o.Sessions.Put())))
      continue;
    for (const vexo::TAudioDevice& d : devices)
      if (d.Id == o.Id) {
        o.Name = d.Name;
        o.Kind = d.Kind;
      }
    // An output not found in the device list still needs a caption, so its id stands in for the
    // name.
    if (o.Name.empty()) o.Name = o.Id;
    // Outputs skipped above use up no number: the first one kept gets kOtherOutputID, the second
    // kOtherOutputID + 1. The numbers start over at each rebuild, so an ID alone doesn't identify
    // an output across rebuilds; the volume callback therefore compares the manager as well.
    o.RowID = kOtherOutputID + static_cast<int>(FOthers.size());
    o.Notifier = audio::TComPtr<TAudioSessionCountUpdater>(new TAudioSessionCountUpdater());
    // Registered before LoadOtherOutputs lists the sessions, so that one starting in between
    // already has a listener.
    o.Sessions->RegisterSessionNotification(o.Notifier.Get());
    // Drops the session manager from the holder before it is filled with the volume interface.
    made = nullptr;
    audio::TComPtr<audio::IAudioEndpointVolume> volume;
    // Failure here doesn't drop the output: volume stays null, the manager is still made, and
    // MakeOutputRow asks HasEndpoint before reading from it.
    if (audio::Succeeded(device->Activate(audio::TActivateKind::EndpointVolume, audio::CLSCTX_INPROC_SERVER, made.Put())))
      audio::QueryInterface(made.Get(), volume.Put());
    o.Audio = new vexo::TSystemAudioManager(volume);
    o.Audio->RegisterEventNotifier();
    // Captures the row's ID and not a reference to o, which is moved into FOthers below and can
    // move again when the vector grows.
    o.Audio->SetOnVolumeChange([this, alive = FAlive, id = o.RowID](vexo::TSystemAudioManager* s, float v, bool m) {
      Deliver(alive, [this, id, s, v, m] {
        // The news of a manager the window has let go (the rows were built again) is old.
        if (DeviceAudio(id) == s) OtherOutputChanged(id, v, m);
      });
    });
    FOthers.push_back(std::move(o));
  }
}

// Creates the sessions of the outputs ConnectOtherOutputs bound. An output whose sessions can't be
// listed is skipped, and an exception from one session doesn't keep the others from loading.
void TSoundVolume::LoadOtherOutputs() {
  std::exception_ptr failure;
  for (size_t k = 0; k < FOthers.size(); ++k) {
    audio::TComPtr<audio::IAudioSessionEnumerator> list;
    int count = 0;
    if (audio::Failed(FOthers[k].Sessions->GetSessionEnumerator(list.Put())) || audio::Failed(list->GetCount(&count)))
      continue;
    for (int i = 0; i < count; ++i) {
      audio::TComPtr<audio::IAudioSessionControl> session;
      if (audio::Failed(list->GetSession(i, session.Put()))) continue;
      try {
        CreateSession(session.Get());
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
  }
  ArrangeRows();
  // The first exception is passed on only now, after the rows have been placed; later ones are
  // dropped.
  if (failure) std::rethrow_exception(failure);
}

// Undoes ConnectOtherOutputs and removes the section rows. The rows of the sessions themselves are
// not touched here.
void TSoundVolume::ReleaseOtherOutputs() {
  for (TOtherOutput& o : FOthers) {
    if (o.Sessions && o.Notifier) o.Sessions->UnregisterSessionNotification(o.Notifier.Get());
    if (o.Audio) o.Audio->Free();
    o.Audio = nullptr;
    // An output without sessions has no section, so finding no row is normal.
    if (auto* row = FindControl(FXScrollBox1, Named(kRowName, o.RowID))) ui::TComponent::Free(row);
  }
  FOthers.clear();
}

// While the writer is busy with a key, its control is left alone, so that incoming news doesn't
// pull it back while a change is being written. Mute and volume have separate keys: a pending
// volume change doesn't hold up the mute button. The section may not exist, hence the null checks.
void TSoundVolume::OtherOutputChanged(int RowID, float Volume, bool Muted) {
  if (!FVolumeWriter->Busy(MuteKey(RowID)))
    if (lumo::FXButton* b = MuteButton(RowID)) b->SetStateEnabled(Muted);
  if (!FVolumeWriter->Busy(RowID))
    if (auto* s = dynamic_cast<lumo::FXSlider*>(FindControl(FXScrollBox1, Named(kSliderName, RowID))))
      s->SetPosition(VolumeToPosition(Volume));
}

// Groups the session rows by output, creates or frees the outputs' sections to match, and then
// sets the tops. It can be called repeatedly: sections still needed are reused and just renamed if
// necessary.
void TSoundVolume::ArrangeRows() {
  if (!FXScrollBox1 || !*FAlive) return;
  // The session rows in the order they stand now (new ones last), by their output.
  std::vector<ui::TControl*> rows;
  for (int k = 0; k < FXScrollBox1->ControlCount(); ++k) {
    ui::TControl* c = FXScrollBox1->Controls(k);
    // rfind from position 0 is a starts-with test. The tag range admits IDs from 1 to kInputID -
    // 1; the outputs' sections are added from FOthers further down.
    if (c->Name().rfind(kRowName, 0) == 0 && c->Tag() > 0 && c->Tag() < kInputID) rows.push_back(c);
  }
  // Stable, so rows with equal tops keep the order in which the scroll box holds them.
  std::stable_sort(rows.begin(), rows.end(), [](ui::TControl* a, ui::TControl* b) { return a->Top() < b->Top(); });
  std::vector<ui::TControl*> order;
  // Appends the rows of one output in their sorted order. A row whose output is neither the
  // default nor in FOthers is never taken and keeps its place.
  auto take = [&](const std::string& device) {
    for (ui::TControl* r : rows)
      if (RowDevice(static_cast<int>(r->Tag())) == device) order.push_back(r);
  };
  std::string def;
  if (DefaultDevice) DefaultDevice->GetId(&def);
  // The default output's sessions come first, with no section row inserted above them.
  take(def);
  for (const TOtherOutput& o : FOthers) {
    // Remembers where this output's group begins, both to tell whether take added rows and to
    // place the section ahead of them.
    const size_t before = order.size();
    take(o.Id);
    const bool used = order.size() > before;
    auto* section = dynamic_cast<lumo::FXPanel*>(FindControl(FXScrollBox1, Named(kRowName, o.RowID)));
    if (!used) {  // an output that plays nothing shows no section
      if (section) ui::TComponent::Free(section);
      continue;
    }
    if (!section) section = MakeOutputRow(o);
    else if (auto* name = dynamic_cast<lumo::FXTextBox*>(FindControl(section, Named(kNameName, o.RowID)));
             name && name->Caption() != sys::PlainLine(o.Name, kRowNameChars)) {
      name->SetText(sys::PlainLine(o.Name, kRowNameChars));
      section->SetAccessibleName(name->Caption());
      ShowDeviceKind(dynamic_cast<lumo::FXIconView*>(FindControl(section, Named(kIconName, o.RowID))), o.Kind);
    }
    // With default rows A and B and one row C on this output, before is 2: take makes A, B, C and
    // the insertion gives A, B, section, C.
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(before), section);
  }
  // Placed top to bottom in that order (the scroll box aligns them by their tops).
  int top = 0;
  // The extra 1 keeps the tops distinct even for a row without height. A row 40 high without
  // margins at 0 puts the next at 41.
  for (ui::TControl* c : order) {
    if (c->Top() != top) c->SetTop(top);
    top += c->Height() + c->Margins()->Top() + c->Margins()->Bottom() + 1;
  }
}

// Builds an output's section row with mute button, slider, icon and name. The row itself is sized
// in scaled pixels, but its children are laid out in units of 96 dots per inch and scaled together
// at the end, so new children must be added before that loop, in unscaled numbers.
lumo::FXPanel* TSoundVolume::MakeOutputRow(const TOtherOutput& Output) {
  const int ID = Output.RowID;
  float volume = 0;
  bool muted = false, device = Output.Audio && Output.Audio->HasEndpoint();
  if (device) {
    try {
      volume = Output.Audio->Volume();
      muted = Output.Audio->Mute();
    } catch (const sys::EOSError& e) {
      // A device that disappears between the check and the reading is treated as absent: the row
      // is still built, with volume 0 and its controls disabled. Other errors go to the caller.
      if (!Vanished(e)) throw;
      device = false;
    }
  }
  const std::string name = sys::PlainLine(Output.Name, kRowNameChars);
  // A section's gap above it: the output's row starts a list of its own.
  lumo::FXPanel* row = NewRow(FXScrollBox1, ID, Scaled(83), Scaled(10), Scaled(30));
  row->SetParent(FXScrollBox1);
  row->SetAccessibleName(name);
  // Back to 96 dots per inch: a row 600 pixels wide at 144 gives 400. The slider then spans 56 to
  // 390, and the scaling below turns that into 84 to 585.
  const int width = row->Width() * 96 / PixelsPerInch();
  lumo::FXButton* mute = MuteButtonLike(FXButton1, row, ID, 10, 42);
  mute->SetLineWidth(FXButton1->LineWidth());
  mute->SetStateEnabled(muted);
  mute->SetEnabled(device);
  mute->SetAccessibleName("Mute " + name);
  mute->OnClick = [this](ui::TObject* s) { MuteChange(s); };
  auto* slider = RowControl<lumo::FXSlider>(row, kSliderName, ID, 56, 42, width - 66, 40, ui::akLeft | ui::akTop | ui::akRight);
  slider->SetMax(kVolumeScale);
  slider->SetSmallChange(20000);
  // Set before OnChange is assigned, so showing the device's volume doesn't run the handler for
  // changes by the user.
  slider->SetPosition(VolumeToPosition(volume));
  slider->SetEnabled(device);
  slider->OnChange = [this](ui::TObject* s) { SliderVolumeChange(s); };
  slider->OnHint = [this](lumo::FXSlider* s, std::string& h) { ShortIntValue(s, h); };
  slider->SetAccessibleDecimals(RoundVolume ? 0 : 1);
  slider->SetAccessibleName("Volume " + name);
  auto* icon = RowControl<lumo::FXIconView>(row, kIconName, ID, 10, 6, 40, 30, ui::akLeft | ui::akTop);
  // Starts from the main output row's image; ShowDeviceKind then replaces it if this output's
  // glyph differs.
  icon->SetImage(FXIconView1->Image());
  ShowDeviceKind(icon, Output.Kind);
  icon->SetAccessibleName(name);
  auto* label = RowControl<lumo::FXTextBox>(row, kNameName, ID, 56, 5, width - 66, 31, ui::akLeft | ui::akTop | ui::akRight);
  label->SetAutoSize(false);
  // Given again now that AutoSize is off, so the label has these bounds whatever its own sizing
  // did before.
  label->SetBounds(56, 5, width - 66, 31);
  label->SetElipsis(true);
  label->TextFont()->SetHeight(-16);
  label->SetText(name);
  if (PixelsPerInch() != 96)
    for (int k = 0; k < row->ControlCount(); ++k) row->Controls(k)->ChangeScale(PixelsPerInch(), 96, true);
  for (int k = 0; k < row->ControlCount(); ++k)
    if (auto* themed = dynamic_cast<lumo::FXControl*>(row->Controls(k))) themed->UpdateTheme(false);
  return row;
}

// ---- a session row's menu ----

void TSoundVolume::MakeRowMenuOpener(ui::TControl* Control, int ID) {
  // Adds the menu to a control that may already have handlers: the earlier ones are kept and
  // called. Controls that are not windowed get the mouse part only.
  auto prior = Control->OnMouseUp;
  Control->OnMouseUp = [this, ID, prior, Control](ui::TObject* s, ui::TMouseButton b, ui::TShiftState sh, int x, int y) {
    if (prior) prior(s, b, sh, x, y);
    if (b == ui::TMouseButton::mbRight) OpenRowMenu(ID, Control->ClientToScreen({x, y}));
  };
  if (auto* w = dynamic_cast<ui::TWinControl*>(Control)) {
    auto priorKey = w->OnKeyDown;
    w->OnKeyDown = [this, ID, priorKey, w](ui::TObject* s, std::uint16_t& Key, ui::TShiftState Shift) {
      // The menu key counts only without Shift, Ctrl and Alt, and F10 only with Shift alone.
      // Ctrl+Shift+F10, for example, goes on to the earlier handler.
      const bool menuKey = (Key == ui::VK_APPS && !(Shift & (ui::ssShift | ui::ssCtrl | ui::ssAlt))) ||
                           (Key == ui::VK_F10 && (Shift & (ui::ssShift | ui::ssCtrl | ui::ssAlt)) == ui::ssShift);
      if (!menuKey) {
        if (priorKey) priorKey(s, Key, Shift);
        return;
      }
      Key = 0;
      OpenRowMenu(ID, w->ClientToScreen({0, w->Height()}), true);
    };
  }
}

void TSoundVolume::OpenRowMenu(int ID, ui::TPoint Point, bool FromKeys) {
  // Rows are known by ID because a session's index in AppManagers can shift; a negative index
  // means that the session has gone.
  const int i = IndexOfID(ID);
  if (!*FAlive || i < 0 || !vexo::CanChooseDevices()) return;
  std::string current;
  UnlessVanished([&] { current = AppManagers[size_t(i)]->DeviceId(); });
  // current is still empty when the session's device couldn't be read, and then no menu opens.
  if (current.empty()) return;
  if (!FRowMenu) {
    FRowMenu = new lumo::FXPopupMenu(this);
    FRowMenu->SetName("RowMenu");
  }
  FRowMenu->Items()->Clear(true);
  const std::string program = FindControl(FXScrollBox1, Named(kRowName, ID))->AccessibleName();
  FRowMenu->SetText(program);
  auto* output = new lumo::FXPopupItem(FRowMenu);
  output->SetText("Output device");
  for (const vexo::TAudioDevice& d : vexo::GetAudioDevices(audio::eRender)) {
    // The tick marks the output this program plays on, which need not be the system's default as
    // in FillDeviceMenu.
    lumo::FXPopupItem* item = DeviceItem(output, d, d.Id == current);
    // Only copies are captured, and MoveSession looks the ID up again, because the session may end
    // before the posted call runs.
    item->OnClick = [this, alive = FAlive, ID, id = d.Id, name = d.Name](ui::TObject*) {
      ui::Application->PostCall([this, alive, ID, id, name] {
        if (*alive) MoveSession(ID, id, name);
      });
    };
    output->Items()->Add(item);
  }
  FRowMenu->Items()->Add(output);
  FRowMenu->UpdateTheme(false);
  // Opened by key, the menu starts on its first item so the arrows have a place to begin; opened
  // by mouse, nothing is highlighted.
  FRowMenu->SetHoverIndex(FromKeys ? 0 : -1);
  // Read out by the program's name.
  if (FRowMenu->Glass()) FRowMenu->Glass()->SetAccessibleName(program);
  FRowMenu->PopupAtPoint(Point);
}

void TSoundVolume::MoveSession(int ID, const std::string& DeviceId, const std::string& DeviceName) {
  const int i = IndexOfID(ID);
  if (i < 0) return;
  vexo::TAppAudioManager* m = AppManagers[size_t(i)];
  ui::TControl* row = FindControl(FXScrollBox1, Named(kRowName, ID));
  // Read before the move, which may take the row away.
  const std::string program = row ? row->AccessibleName() : std::string();
  bool moved = false;
  UnlessVanished([&] {
    // Leaves only the lambda; moved stays false, so choosing the current output shows no notice.
    if (m->DeviceId() == DeviceId) return;  // already there
    m->MoveToDevice(DeviceId);
    // Reached only if MoveToDevice didn't throw, so a failed move isn't announced.
    moved = true;
  });
  // The row goes when its session ends on this output (the server's news of the move).
  if (moved) ShowNotice(MovedNotice(program, sys::PlainLine(DeviceName, kRowNameChars)));
}

// ---- the notice ----

void TSoundVolume::ShowNotice(const std::string& Text) {
  // The label and its timer are made at the first notice and reused, so a new text replaces the
  // one on show. Sizes are passed through Scaled directly, as no ChangeScale follows here.
  if (!FNotice) {
    FNotice = new lumo::FXTextBox(this);
    FNotice->SetName("Notice");
    FNotice->SetAutoSize(false);
    FNotice->SetElipsis(true);
    FNotice->SetAlign(ui::TAlign::alBottom);
    FNotice->SetAlignWithMargins(true);
    FNotice->Margins()->SetMargins(Scaled(10), Scaled(4), Scaled(10), Scaled(4));
    FNotice->SetHeight(Scaled(24));
    FNotice->TextFont()->SetHeight(Scaled(-12));
    // Read out when it appears, without taking the keys from where they are.
    FNotice->SetAccessibleRole(ui::TAccRole::Notification);
    FNotice->SetParent(FXPanel3);
    FNotice->UpdateTheme(false);
    FNoticeTimer = new ui::TTimer(this);
    FNoticeTimer->SetInterval(kNoticeMs);
    FNoticeTimer->OnTimer = [this](ui::TObject*) {
      // Switching itself off makes the repeating timer fire once per notice.
      FNoticeTimer->SetEnabled(false);
      FNotice->SetVisible(false);
    };
  }
  FNotice->SetText(Text);
  FNotice->SetAccessibleName(Text);
  FNotice->SetVisible(true);
  // Read out as it appears.
  ui::AccessibleNotify(FNotice, ui::TAccEvent::NameChanged);
  // Off and on again restarts the interval, so a notice that replaces another gets its full
  // kNoticeMs.
  FNoticeTimer->SetEnabled(false);
  FNoticeTimer->SetEnabled(true);
}

std::string TSoundVolume::NoticeText() const { return FNotice && FNotice->Visible() ? FNotice->Text() : ""; }

// ---- the input section ----

vexo::TSystemAudioManager* TSoundVolume::DeviceAudio(int ID) const {
  // ID 0 stands for the main output row. Unknown IDs, including those of released outputs, give
  // null, which is how late volume news is recognised as old.
  if (ID == 0) return SystemAudio;
  if (ID == kInputID) return FInputAudio;
  for (const TOtherOutput& o : FOthers)
    if (o.RowID == ID) return o.Audio;
  return nullptr;
}

void TSoundVolume::ReleaseInput() {
  if (FInputAudio) FInputAudio->Free();
  FInputAudio = nullptr;
  FInputId.clear();
}

// Always leaves a manager in FInputAudio, even without an input device, which is why
// UpdateInputSection can ask it for HasEndpoint unchecked. The id is stored as well, so the next
// update binds again only if the default has changed.
void TSoundVolume::BindInput() {
  ReleaseInput();
  FInputId = vexo::GetDefaultDeviceId(audio::eCapture);
  audio::TComPtr<audio::IAudioEndpointVolume> volume;
  if (!FInputId.empty()) vexo::GetEndpointVolume(FInputId, volume);
  FInputAudio = new vexo::TSystemAudioManager(volume);
  FInputAudio->RegisterEventNotifier();
  FInputAudio->SetOnVolumeChange([this, alive = FAlive](vexo::TSystemAudioManager* s, float v, bool m) {
    Deliver(alive, [this, s, v, m] {
      if (s == FInputAudio) InputVolumeChanged(v, m);  // not an input the window has let go
    });
  });
}

void TSoundVolume::InputVolumeChanged(float Volume, bool Muted) {
  if (!FInputSection) return;
  if (lumo::FXButton* b = MuteButton(kInputID); b && !FVolumeWriter->Busy(MuteKey(kInputID))) b->SetStateEnabled(Muted);
  auto* slider = dynamic_cast<lumo::FXSlider*>(FindControl(FInputSection, Named(kSliderName, kInputID)));
  if (slider && !FVolumeWriter->Busy(kInputID)) slider->SetPosition(VolumeToPosition(Volume));
}

// Brings the input section in line with ShowInputDevice and the default input. Switched off, it
// lets go of both the audio and the controls; switched on, it builds the controls once and then
// refreshes their contents at each call.
void TSoundVolume::UpdateInputSection() {
  if (!*FAlive) return;
  if (!ShowInputDevice) {
    ReleaseInput();
    if (FInputSection) {
      ui::TComponent::Free(FInputSection);
      FInputSection = nullptr;
    }
    return;
  }
  if (!FInputSection) {
    // Built as the output row is laid out, at 96 dots per inch, then scaled with the window.
    auto* section = new lumo::FXPanel(this);
    section->SetName(kInputSectionName);
    section->SetBackgroundColor(lumo::FXBackgroundColor::Content);
    section->SetAlign(ui::TAlign::alTop);
    // Starts at the lower edge of FXPanel2, so that aligning to the top places the section beneath
    // it.
    section->SetBounds(0, FXPanel2->Top() + FXPanel2->Height(), FXPanel2->Width(), Scaled(118));
    section->SetParent(FXPanel1);
    section->SetAccessibleName("Input");
    const int width = section->Width() * 96 / PixelsPerInch();
    auto* header = new lumo::FXTextBox(section);
    header->SetParent(section);
    header->SetText("Input");
    header->TextFont()->SetHeight(-16);
    header->SetBounds(10, 3, width - 13, 21);
    header->SetAnchors(ui::akLeft | ui::akTop | ui::akRight);

    lumo::FXButton* mute = MuteButtonLike(FXButton1, section, kInputID, 20, 76);
    mute->SetLineWidth(FXButton1->LineWidth());
    mute->OnClick = [this](ui::TObject* s) { MuteChange(s); };

    auto* slider =
        RowControl<lumo::FXSlider>(section, kSliderName, kInputID, 66, 76, width - 86, 40, ui::akLeft | ui::akTop | ui::akRight);
    slider->SetMax(kVolumeScale);
    slider->SetSmallChange(20000);
    slider->SetEnablePositionHint(true);
    slider->SetShowHint(true);
    slider->OnChange = [this](ui::TObject* s) { SliderVolumeChange(s); };
    slider->OnHint = [this](lumo::FXSlider* s, std::string& h) { ShortIntValue(s, h); };
    slider->SetAccessibleDecimals(RoundVolume ? 0 : 1);

    auto* icon = new lumo::FXIconView(section);
    icon->SetName(kInputIconName);
    icon->SetParent(section);
    icon->SetBounds(20, 40, 40, 30);
    icon->SetImage(FXIconView1->Image());
    auto* name = new lumo::FXTextBox(section);
    name->SetName(kInputNameName);
    name->SetParent(section);
    name->SetAutoSize(false);
    name->SetElipsis(true);
    name->TextFont()->SetHeight(-16);
    name->SetBounds(66, 39, width - 86, 31);
    name->SetAnchors(ui::akLeft | ui::akTop | ui::akRight);
    MakeChooser(name, icon, audio::eCapture);
    // The section already has its scaled height and the window's width, so only its children are
    // scaled.
    if (PixelsPerInch() != 96)
      for (int k = 0; k < section->ControlCount(); ++k) section->Controls(k)->ChangeScale(PixelsPerInch(), 96, true);
    for (int k = 0; k < section->ControlCount(); ++k)
      if (auto* themed = dynamic_cast<lumo::FXControl*>(section->Controls(k))) themed->UpdateTheme(false);
    section->UpdateTheme(false);
    // Assigned once the section is complete; until then InputVolumeChanged returns at once.
    FInputSection = section;
  }
  // Bound to the default input, again when it has changed.
  if (!FInputAudio || FInputId != vexo::GetDefaultDeviceId(audio::eCapture)) BindInput();
  const std::vector<vexo::TAudioDevice> inputs = vexo::GetAudioDevices(audio::eCapture);
  std::string deviceName;
  for (const vexo::TAudioDevice& d : inputs)
    if (d.Id == FInputId) deviceName = sys::PlainLine(d.Name, kRowNameChars);
  // Both are needed: an endpoint whose id is missing from the device list counts as no input.
  bool device = FInputAudio->HasEndpoint() && !deviceName.empty();
  float volume = 0;
  bool muted = false;
  if (device) {
    try {
      volume = FInputAudio->Volume();
      muted = FInputAudio->Mute();
    } catch (const sys::EOSError& e) {
      if (!Vanished(e)) throw;
      device = false;
    }
  }
  auto* name = dynamic_cast<lumo::FXTextBox*>(FindControl(FInputSection, kInputNameName));
  auto* icon = dynamic_cast<lumo::FXIconView*>(FindControl(FInputSection, kInputIconName));
  lumo::FXButton* mute = MuteButton(kInputID);
  auto* slider = dynamic_cast<lumo::FXSlider*>(FindControl(FInputSection, Named(kSliderName, kInputID)));
  const bool choose = device && vexo::CanChooseDevices();
  // The dots hint at the list on screen, while the accessible name leaves them out so they aren't
  // read aloud.
  name->SetText(device ? deviceName + "..." : "No input device");
  name->SetAccessibleName(device ? deviceName : "No input device");
  name->SetTabStop(choose);
  name->SetAccessibleRole(choose ? ui::TAccRole::PushButton : ui::TAccRole::Label);
  icon->SetAccessibleName(deviceName);
  ShowDeviceKind(icon, device ? KindOf(inputs, FInputId, audio::eCapture) : vexo::TDeviceKind::Microphone);
  mute->SetEnabled(device);
  slider->SetEnabled(device);
  mute->SetAccessibleName(device ? "Mute " + deviceName : "Mute");
  slider->SetAccessibleName(device ? "Volume " + deviceName : "Volume");
  // As for the outputs, a control with a write pending keeps what it shows.
  if (!FVolumeWriter->Busy(MuteKey(kInputID))) mute->SetStateEnabled(muted);
  if (!FVolumeWriter->Busy(kInputID)) slider->SetPosition(VolumeToPosition(volume));
}

}  // namespace app
