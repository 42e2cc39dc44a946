/*
 * Implements run-time class descriptions with named properties, a lookup of classes by name, and
 * the ownership tree of components. A class description points at its parent's, so property
 * lookup, listing and inheritance tests walk from the most derived class upward. Property reads,
 * writes and copies go through the getter and setter held in the property record. Components keep
 * an ordered list of what they own and mutual links to peers; a dying component flags itself,
 * tells its peers, frees what it owns and then leaves its own owner.
 */
#include "platform/ui/classes.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "platform/sys/strings.h"

namespace ui {

// Compares lower-cased bytes; a text that is the beginning of the other sorts first, so "Tab"
// comes before "TabOrder".
int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Without the cast a byte above 127 could reach tolower as a negative number, which is
    // undefined.
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) { return sys::SameTextAscii(a, b); }

// The ordinal is the position in Names, so that list must follow the order of the enumeration. No
// match gives -1.
int TPropInfo::EnumOrdinal(std::string_view name) const {
  for (size_t i = 0; i < Names.size(); ++i)
    if (SameText(Names[i], name)) return static_cast<int>(i);
  return -1;
}

// A class inherits from itself, as the walk starts at this. Identity is the address, so a class
// needs a single description object.
bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  for (const TClassInfo* c = this; c; c = c->FParent)
    if (c == &other) return true;
  return false;
}

// Derived classes are searched first, so a redeclared property hides the inherited one.
const TPropInfo* TClassInfo::FindProp(std::string_view name) const {
  for (const TClassInfo* c = this; c; c = c->FParent)
    for (const auto& p : c->FProps)
      if (SameText(p.Name, name)) return &p;
  return nullptr;
}

// The name test keeps the most derived declaration. The result is sorted by name, so
// AssignProperties sets "Align" before "Width", whatever order they were declared in.
std::vector<const TPropInfo*> TClassInfo::PropList() const {
  std::vector<const TPropInfo*> out;
  for (const TClassInfo* c = this; c; c = c->FParent)
    for (const auto& p : c->FProps)
      if (std::none_of(out.begin(), out.end(), [&](const TPropInfo* q) { return SameText(q->Name, p.Name); }))
        out.push_back(&p);
  std::stable_sort(out.begin(), out.end(),
                   [](const TPropInfo* a, const TPropInfo* b) { return CompareText(a->Name, b->Name) < 0; });
  return out;
}

// Adding a name again replaces the record in place, but only within this class; an ancestor's
// record stays as it is. Changes made through the returned reference stay in the list.
TPropInfo& TClassInfo::AddProp(TPropInfo info) {
  for (auto& p : FProps)
    if (SameText(p.Name, info.Name)) return p = std::move(info);
  FProps.push_back(std::move(info));
  return FProps.back();
}

namespace {
struct Registry {
  std::mutex m;
  // The pointers are borrowed: a registered description must stay alive as long as FindClass may
  // return it.
  std::map<std::string, const TClassInfo*, std::less<>> byLowerName;
};
// Built on first use, so static initialisers elsewhere can register classes in any order.
Registry& TheRegistry() {
  static Registry r;
  return r;
}
}  // namespace

// A second class under the same lower-cased name replaces the first.
void RegisterClass(const TClassInfo& info) {
  auto& r = TheRegistry();
  std::lock_guard lk(r.m);
  r.byLowerName[sys::LowerAscii(info.Name())] = &info;
}

const TClassInfo* FindClass(std::string_view name) {
  auto& r = TheRegistry();
  std::lock_guard lk(r.m);
  auto it = r.byLowerName.find(sys::LowerAscii(name));
  return it == r.byLowerName.end() ? nullptr : it->second;
}

TClassInfo& TObject::StaticClass() {
  static TClassInfo info("TObject", nullptr);
  return info;
}

namespace detail {
// Booleans count as 1 and 0; a floating-point value is refused rather than truncated.
std::int64_t AsInt(const TPropValue& v, std::string_view prop) {
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  throw EComponentError("property " + std::string(prop) + ": an integer was expected");
}
double AsFloat(const TPropValue& v, std::string_view prop) {
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  throw EComponentError("property " + std::string(prop) + ": a number was expected");
}
// The reference points into v and must not outlive it.
const std::string& AsString(const TPropValue& v, std::string_view prop) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  throw EComponentError("property " + std::string(prop) + ": a string was expected");
}
bool AsBool(const TPropValue& v, std::string_view prop) {
  if (auto* b = std::get_if<bool>(&v)) return *b;
  throw EComponentError("property " + std::string(prop) + ": True or False was expected");
}
}  // namespace detail

UI_IMPLEMENT_CLASS(TPersistent, TObject, (void)b)

void AssignProperties(TPersistent* Dest, const TPersistent* Source) {
  if (!Dest || !Source || Dest == Source) return;
  const TClassInfo& src = Source->ClassType();
  for (const TPropInfo* dp : Dest->ClassType().PropList()) {
    // Skipping unstored properties keeps Name, which must be unique within an owner, from being
    // copied.
    if (!dp->Set || !dp->Stored) continue;
    const TPropInfo* sp = src.FindProp(dp->Name);
    // The two classes may be unrelated, so a shared name is not enough: the kinds must agree
    // before the value is used.
    if (!sp || !sp->Get || sp->Kind != dp->Kind) continue;
    TPropValue v = sp->Get(Source);
    // Sub-objects are copied by content, so both sides keep their own object.
    if (dp->Kind == TPropKind::Object) {
      auto* d = std::get<TPersistent*>(dp->Get(Dest));
      auto* s = std::get<TPersistent*>(v);
      if (d && s) d->Assign(s);
      continue;
    }
    dp->Set(Dest, v);
  }
}

void TPersistent::Assign(const TPersistent* Source) { AssignProperties(this, Source); }

TPropValue GetPropValue(const TObject* obj, std::string_view name) {
  const TPropInfo* p = obj->ClassType().FindProp(name);
  if (!p || !p->Get) throw EComponentError(obj->ClassName() + " has no property " + std::string(name));
  return p->Get(obj);
}

void SetPropValue(TObject* obj, std::string_view name, const TPropValue& value) {
  const TPropInfo* p = obj->ClassType().FindProp(name);
  if (!p) throw EComponentError(obj->ClassName() + " has no property " + std::string(name));
  if (!p->Set) throw EComponentError("property " + std::string(name) + " of " + obj->ClassName() + " is read-only");
  p->Set(obj, value);
}

// ---- TComponent ------------------------------------------------------------------------

UI_IMPLEMENT_CLASS(TComponent, TPersistent, {
  b.Prop("Name", &TComponent::Name, &TComponent::SetName).Stored = false;
  b.Prop("Tag", &TComponent::Tag, &TComponent::SetTag);
})

TComponent::TComponent(TComponent* AOwner) {
  // The owner is notified while only the TComponent part of the new object exists, so its
  // Notification must not rely on the derived class.
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  FAlive->store(false);
  FComponentState |= csDestroying;
  // Walks a copy, because a handler may call RemoveFreeNotification and change the list.
  for (auto* c : std::vector<TComponent*>(FFreeNotifies)) c->Notification(this, TOperation::opRemove);
  // Links are mutual: a peer that kept its entry would later notify a dead component.
  for (auto* c : FFreeNotifies) {
    auto& v = c->FFreeNotifies;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  FFreeNotifies.clear();
  // Owned components go last-created first.
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    Free(c);  // its destructor removes it from this list
  }
  if (FOwner) FOwner->RemoveComponent(this);
}

// Flags the whole owned tree before anything is freed; the early return stops a second pass.
void TComponent::BeforeDestruction() {
  if (HasState(csDestroying)) return;
  FAlive->store(false);
  FComponentState |= csDestroying;
  for (auto* c : FComponents) c->BeforeDestruction();
}

void TComponent::SetName(const std::string& NewName) {
  if (NewName == FName) return;
  if (FOwner && !NewName.empty()) {
    TComponent* other = FOwner->FindComponent(NewName);
    if (other && other != this) throw EComponentError("A component named " + NewName + " already exists");
  }
  FName = NewName;
}

int TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  auto& v = FOwner->FComponents;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

// Searches direct children only. Unnamed components would all match an empty name, hence the early
// return.
TComponent* TComponent::FindComponent(std::string_view AName) const {
  if (AName.empty()) return nullptr;
  for (auto* c : FComponents)
    if (SameText(c->FName, AName)) return c;
  return nullptr;
}

// Leaving the old owner first keeps a component in one list at most.
void TComponent::InsertComponent(TComponent* AComponent) {
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it == FComponents.end()) return;
  if (!HasState(csDestroying)) Notification(AComponent, TOperation::opRemove);
  // Searched again, since the handler may have changed the list and made the first iterator
  // invalid.
  FComponents.erase(std::find(FComponents.begin(), FComponents.end(), AComponent));
  AComponent->FOwner = nullptr;
}

void TComponent::SetComponentState(TComponentState s, bool on) {
  if (on) FComponentState |= s;
  else FComponentState &= ~s;
}

void TComponent::Loaded() { FComponentState &= ~(csLoading | csReading); }

void TComponent::Notification(TComponent*, TOperation) {}

// Links both ways and once per pair, so whichever dies first tells the other.
void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  if (std::find(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this) ==
      AComponent->FFreeNotifies.end())
    AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  auto& a = FFreeNotifies;
  a.erase(std::remove(a.begin(), a.end(), AComponent), a.end());
  auto& b = AComponent->FFreeNotifies;
  b.erase(std::remove(b.begin(), b.end(), this), b.end());
}

}  // namespace ui
