/*
 * Gives objects a run-time class table and builds property access, component ownership and binary
 * saving on it. Each TClassInfo links to its parent, so lookups walk from the object's own class
 * up to the root and the nearest declaration wins. Values travel as TPropValue variants:
 * AssignProperties copies them between objects, WriteComponentStream turns them into tagged bytes,
 * and ReadComponentStream finds the same properties by name and sets them. Components form an
 * ownership tree with mutual free notifications beside it, which the destructor unwinds in a fixed
 * order. The class registry is shared by all callers and guarded by a mutex; the component lists
 * have no lock here.
 */
#include "platform/core/classes.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/sys/strings.h"

namespace ui {

// Orders text without regard to case and returns -1, 0 or 1. When one text is the start of the
// other the shorter comes first, so "Tab" sorts before "TabOrder".
int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // The cast matters: tolower is undefined for the negative values a signed char gives for bytes
    // from 0x80 up.
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) { return sys::SameTextAscii(a, b); }

// The ordinal is the name's position in Names, found without regard to case; -1 means the name is
// unknown, so callers must test for it before storing the result.
int TPropInfo::EnumOrdinal(std::string_view name) const {
  for (size_t i = 0; i < Names.size(); ++i)
    if (SameText(Names[i], name)) return static_cast<int>(i);
  return -1;
}

// Classes are compared by address, so each class must have a single TClassInfo. A class counts as
// inheriting from itself.
bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  for (const TClassInfo* c = this; c; c = c->FParent)
    if (c == &other) return true;
  return false;
}

// The search starts at the most derived class, so a property declared again there hides the
// ancestor's. The result points into the class's own table; null means no class in the chain has
// the name.
const TPropInfo* TClassInfo::FindProp(std::string_view name) const {
  for (const TClassInfo* c = this; c; c = c->FParent)
    for (const auto& p : c->FProps)
      if (SameText(p.Name, name)) return &p;
  return nullptr;
}

std::vector<const TPropInfo*> TClassInfo::PropList() const {
  std::vector<const TPropInfo*> out;
  // Descendants are visited first, so when a name turns up again in an ancestor the entry already
  // in the list stays, in agreement with FindProp.
  for (const TClassInfo* c = this; c; c = c->FParent)
    for (const auto& p : c->FProps)
      if (std::none_of(out.begin(), out.end(), [&](const TPropInfo* q) { return SameText(q->Name, p.Name); }))
        out.push_back(&p);
  // Sorting by name makes the order independent of where in the chain a property was declared;
  // WriteProperties therefore saves in a repeatable order.
  std::stable_sort(out.begin(), out.end(),
                   [](const TPropInfo* a, const TPropInfo* b) { return CompareText(a->Name, b->Name) < 0; });
  return out;
}

// A second declaration of the same name in this class replaces the first in place, so a class's
// own table never holds a name twice. Ancestors' tables are not touched.
TPropInfo& TClassInfo::AddProp(TPropInfo info) {
  for (auto& p : FProps)
    if (SameText(p.Name, info.Name)) return p = std::move(info);
  FProps.push_back(std::move(info));
  return FProps.back();
}

namespace {
struct Registry {
  std::mutex m;
  std::map<std::string, const TClassInfo*, std::less<>> byLowerName;
};
// A function-local static is built at first use, so classes can be registered from static
// initialisers of other source files whatever order those run in.
Registry& TheRegistry() {
  static Registry r;
  return r;
}
}  // namespace

// Keeps only the address, so info must live as long as lookups can happen. Registering another
// class under the same name replaces the earlier one.
void RegisterClass(const TClassInfo& info) {
  auto& r = TheRegistry();
  std::lock_guard lk(r.m);
  r.byLowerName[sys::LowerAscii(info.Name())] = &info;
}

// The key is lowered the same way as in RegisterClass, which makes the lookup ignore ASCII case.
// An unknown name gives null.
const TClassInfo* FindClass(std::string_view name) {
  auto& r = TheRegistry();
  std::lock_guard lk(r.m);
  auto it = r.byLowerName.find(sys::LowerAscii(name));
  return it == r.byLowerName.end() ? nullptr : it->second;
}

// The null parent is what ends every walk up the class chain.
TClassInfo& TObject::StaticClass() {
  static TClassInfo info("TObject", nullptr);
  return info;
}

namespace detail {
// A boolean is accepted and becomes 0 or 1, but a floating-point value is refused rather than
// rounded. The property name is passed in only for the error text.
std::int64_t AsInt(const TPropValue& v, std::string_view prop) {
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  throw EComponentError("property " + std::string(prop) + ": an integer was expected");
}
// Integers widen to double here, so a whole number may be given for a floating-point property;
// booleans are refused.
double AsFloat(const TPropValue& v, std::string_view prop) {
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  throw EComponentError("property " + std::string(prop) + ": a number was expected");
}
const std::string& AsString(const TPropValue& v, std::string_view prop) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  throw EComponentError("property " + std::string(prop) + ": a string was expected");
}
// Strict on purpose of type: an integer 0 or 1 is not taken for a boolean, although AsInt accepts
// the reverse.
bool AsBool(const TPropValue& v, std::string_view prop) {
  if (auto* b = std::get_if<bool>(&v)) return *b;
  throw EComponentError("property " + std::string(prop) + ": True or False was expected");
}
}  // namespace detail

UI_IMPLEMENT_CLASS(TPersistent, TObject, (void)b)

void AssignProperties(TPersistent* Dest, const TPersistent* Source) {
  // Assigning an object to itself, or with either side null, changes nothing.
  if (!Dest || !Source || Dest == Source) return;
  const TClassInfo& src = Source->ClassType();
  for (const TPropInfo* dp : Dest->ClassType().PropList()) {
    // Properties marked as not stored are left alone. TComponent's Name is one, so assigning
    // between siblings does not copy a name that SetName would reject as a duplicate.
    if (!dp->Set || !dp->Stored) continue;
    const TPropInfo* sp = src.FindProp(dp->Name);
    // The two objects need not share a class: properties are matched by name, and those the source
    // lacks, cannot read or holds with another kind are passed over silently.
    if (!sp || !sp->Get || sp->Kind != dp->Kind) continue;
    TPropValue v = sp->Get(Source);
    // A nested object is copied into the destination's existing one through its own Assign.
    // Passing the pointer to the setter instead would not copy the contents here. If either side
    // has none, the property is skipped.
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

// Requires a non-null object. A missing property and one without a getter give the same error.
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
  // Joining the owner happens in the base constructor, so the owner's Notification runs before the
  // derived parts of this component are constructed.
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  FAlive->store(false);
  FComponentState |= csDestroying;
  // Walks a copy, because a Notification handler may call RemoveFreeNotification and change the
  // list during the loop.
  for (auto* c : std::vector<TComponent*>(FFreeNotifies)) c->Notification(this, TOperation::opRemove);
  // Links are held on both sides, so this component must be taken out of each partner's list;
  // otherwise the partner's own destructor would later notify a dead object.
  for (auto* c : FFreeNotifies) {
    auto& v = c->FFreeNotifies;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  FFreeNotifies.clear();
  // Owned components go last-created first.
  while (!FComponents.empty()) {
    // The loop ends only because each child's destructor calls RemoveComponent on its owner and so
    // shortens this list.
    TComponent* c = FComponents.back();
    Free(c);  // its destructor removes it from this list
  }
  if (FOwner) FOwner->RemoveComponent(this);
}

// Marks the whole owned subtree as being destroyed before anything is freed, so that components
// can already see the state on one another. The early return makes repeated calls harmless to the
// marks and stops at subtrees already marked.
void TComponent::BeforeDestruction() {
  if (HasState(csDestroying)) return;
  FAlive->store(false);
  FComponentState |= csDestroying;
  for (auto* c : FComponents) c->BeforeDestruction();
}

void TComponent::SetName(const std::string& NewName) {
  if (NewName == FName) return;
  // Names are unique among one owner's components, ignoring case; empty names are exempt. Finding
  // this component itself is no conflict, so "edit1" can be renamed to "Edit1".
  if (FOwner && !NewName.empty()) {
    TComponent* other = FOwner->FindComponent(NewName);
    if (other && other != this) throw EComponentError("A component named " + NewName + " already exists");
  }
  FName = NewName;
}

// The position in the owner's list, which is insertion order; -1 without an owner.
int TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  auto& v = FOwner->FComponents;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  // Unnamed components all have an empty name, so an empty search must not match the first of
  // them.
  if (AName.empty()) return nullptr;
  for (auto* c : FComponents)
    if (SameText(c->FName, AName)) return c;
  return nullptr;
}

// Leaves the former owner first, so a component is in one list at most. Inserting it again under
// the same owner moves it to the end. Notification comes last, when list and FOwner already agree.
void TComponent::InsertComponent(TComponent* AComponent) {
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it == FComponents.end()) return;
  // The handler runs while the component is still listed and owned. An owner already in
  // destruction is not notified.
  if (!HasState(csDestroying)) Notification(AComponent, TOperation::opRemove);
  // Searched afresh because the Notification above may have changed the vector and invalidated the
  // earlier iterator.
  FComponents.erase(std::find(FComponents.begin(), FComponents.end(), AComponent));
  AComponent->FOwner = nullptr;
}

void TComponent::SetComponentState(TComponentState s, bool on) {
  if (on) FComponentState |= s;
  else FComponentState &= ~s;
}

void TComponent::Loaded() { FComponentState &= ~(csLoading | csReading); }

void TComponent::Notification(TComponent*, TOperation) {}

// Registers both ways: after A.FreeNotification(B), B is in A's list and A in B's, so whichever
// goes first tells the other. The searches keep repeated calls from adding duplicates, which would
// cause repeated notifications.
void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  if (std::find(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this) ==
      AComponent->FFreeNotifies.end())
    AComponent->FFreeNotifies.push_back(this);
}

// Undoes both halves of FreeNotification; removing a link that does not exist has no effect.
void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  auto& a = FFreeNotifies;
  a.erase(std::remove(a.begin(), a.end(), AComponent), a.end());
  auto& b = AComponent->FFreeNotifies;
  b.erase(std::remove(b.begin(), b.end(), this), b.end());
}

// ---- binary component streams ------------------------------------------------------------

namespace {
// These numbers are the tag bytes stored in streams, so changing one makes saved data unreadable.
// ReadValue handles only some of them; the others end in its error for unknown types.
enum : std::uint8_t {
  vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5, vaString = 6, vaIdent = 7,
  vaFalse = 8, vaTrue = 9, vaBinary = 10, vaSet = 11, vaLString = 12, vaNil = 13, vaCollection = 14, vaSingle = 15,
  vaCurrency = 16, vaDate = 17, vaWString = 18, vaInt64 = 19, vaUTF8String = 20, vaDouble = 21
};

class TStreamWriter {
 public:
  std::string out;
  void Byte(std::uint8_t b) { out.push_back(static_cast<char>(b)); }
  // Writes the low byte first, whatever the machine's own order: 300 in two bytes becomes 2C 01.
  // Shifting the unsigned form gives negative numbers their two's complement bytes.
  void Int(std::int64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) Byte(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
  }
  void Short(const std::string& s) {
    // The length has a single byte, so 255 is the limit; a longer name would make the reader lose
    // its place.
    if (s.size() > 255) throw EComponentError("name too long for a component stream: " + s.substr(0, 32) + "...");
    Byte(static_cast<std::uint8_t>(s.size()));
    out += s;
  }
  // Picks the smallest signed size that holds the value: 127 takes one byte after its tag, while
  // 200 needs vaInt16 and is stored as C8 00.
  void Integer(std::int64_t v) {
    if (v >= -128 && v <= 127) Byte(vaInt8), Int(v, 1);
    else if (v >= -32768 && v <= 32767) Byte(vaInt16), Int(v, 2);
    else if (v >= INT32_MIN && v <= INT32_MAX) Byte(vaInt32), Int(v, 4);
    else Byte(vaInt64), Int(v, 8);
  }
  // Only ASCII text of up to 255 bytes gets the one-byte length. Other text has a four-byte
  // length, counted in bytes rather than characters, and a tag telling whether it is pure ASCII.
  void String(const std::string& s) {
    const bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && s.size() <= 255) {
      Byte(vaString);
      Short(s);
    } else {
      Byte(ascii ? vaLString : vaUTF8String);
      Int(static_cast<std::int64_t>(s.size()), 4);
      out += s;
    }
  }
};

bool SameValue(const TPropValue& a, const TPropValue& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // The contents of a std::any cannot be compared, so they count as different.
        if constexpr (std::is_same_v<T, std::any>) return false;
        else return x == std::get<T>(b);
      },
      a);
}

// Nested objects are flattened by recursion: Size inside an object property Font is written as
// "Font.Size". Without a default object to compare with, values are written whether or not they
// are the usual ones.
void WriteProperties(TStreamWriter& w, const TObject* obj, const TObject* defaults, const std::string& prefix) {
  for (const TPropInfo* p : obj->ClassType().PropList()) {
    if (!p->Get || p->Kind == TPropKind::Event || p->Kind == TPropKind::Component) continue;
    if (p->Name == "Name") continue;  // written in the header
    const TPropValue v = p->Get(obj);
    if (p->Kind == TPropKind::Object) {
      auto* sub = std::get<TPersistent*>(v);
      const TPersistent* dsub = defaults ? std::get<TPersistent*>(p->Get(defaults)) : nullptr;
      if (sub) WriteProperties(w, sub, dsub, prefix + p->Name + ".");
      continue;
    }
    if (!p->Set) continue;  // read-only: nothing to read back
    // Binary data skips the comparison and is written even when it equals the default.
    if (p->Kind != TPropKind::Binary && defaults && SameValue(v, p->Get(defaults))) continue;
    w.Short(prefix + p->Name);
    switch (p->Kind) {
      case TPropKind::Boolean: w.Byte(std::get<bool>(v) ? vaTrue : vaFalse); break;
      case TPropKind::Integer: w.Integer(std::get<std::int64_t>(v)); break;
      case TPropKind::Float:
        w.Byte(vaDouble);
        {
          double d = std::get<double>(v);
          std::uint64_t bits;
          // Copies the bit pattern so that Int can store it in a fixed byte order and the value
          // returns exactly.
          std::memcpy(&bits, &d, 8);
          w.Int(static_cast<std::int64_t>(bits), 8);
        }
        break;
      case TPropKind::String: w.String(std::get<std::string>(v)); break;
      case TPropKind::Enum: {
        const auto ord = std::get<std::int64_t>(v);
        // An ordinal without a name is saved as a number, which ReadValue also accepts for an
        // enum.
        if (ord < 0 || ord >= static_cast<std::int64_t>(p->Names.size())) w.Integer(ord);
        else w.Byte(vaIdent), w.Short(p->Names[static_cast<size_t>(ord)]);
        break;
      }
      case TPropKind::Set: {
        w.Byte(vaSet);
        const auto mask = std::get<std::int64_t>(v);
        // Stores the names of the bits that are set, so a mask of 5 gives Names[0] and Names[2].
        // The zero byte after them reads as an empty name and ends the list; the limit of 64 is
        // the width of the mask.
        for (size_t i = 0; i < p->Names.size() && i < 64; ++i)
          if (mask & (std::int64_t(1) << i)) w.Short(p->Names[i]);
        w.Byte(0);
        break;
      }
      case TPropKind::Binary: {
        const auto& b = std::get<std::string>(v);
        w.Byte(vaBinary);
        w.Int(static_cast<std::int64_t>(b.size()), 4);
        w.out += b;
        break;
      }
      default: break;
    }
  }
}

// Reads what TStreamWriter writes, checking the remaining length before taking bytes. It holds a
// reference, so the data must outlive the reader.
class TStreamReader {
 public:
  explicit TStreamReader(const std::string& d) : data(d) {}
  const std::string& data;
  size_t at = 0;
  [[noreturn]] void Short_() { throw EComponentError("component stream cut short"); }
  std::uint8_t Byte() {
    if (at >= data.size()) Short_();
    return static_cast<std::uint8_t>(data[at++]);
  }
  std::int64_t Int(int bytes) {
    if (at > data.size() || data.size() - at < static_cast<size_t>(bytes)) Short_();
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t(static_cast<std::uint8_t>(data[at + i])) << (8 * i);
    at += static_cast<size_t>(bytes);
    // Extends the sign of shorter values: a single FF is read as 255, has bit 7 set and becomes
    // -1. Eight bytes need no extension, and shifting by 64 would be undefined.
    if (bytes < 8 && (v >> (8 * bytes - 1)) & 1) v |= ~std::uint64_t(0) << (8 * bytes);  // sign
    return static_cast<std::int64_t>(v);
  }
  std::string Bytes(std::int64_t n) {
    // A four-byte length with its top bit set arrives negative and is refused. Comparing with what
    // remains avoids the overflow that adding n to the position could cause.
    if (n < 0 || at > data.size() || static_cast<std::uint64_t>(n) > data.size() - at) Short_();
    std::string s = data.substr(at, static_cast<size_t>(n));
    at += static_cast<size_t>(n);
    return s;
  }
  std::string Short() { return Bytes(Byte()); }
};

// The value after a property's name, converted for the property.
TPropValue ReadValue(TStreamReader& r, const TPropInfo& p) {
  const std::uint8_t tag = r.Byte();
  // Declared to return a TPropValue, though it always throws, so that each case can end with
  // return bad().
  auto bad = [&]() -> TPropValue { throw EComponentError("wrong kind of value for property " + p.Name); };
  switch (tag) {
    case vaFalse:
    case vaTrue:
      if (p.Kind != TPropKind::Boolean) return bad();
      return tag == vaTrue;
    case vaInt8:
    case vaInt16:
    case vaInt32:
    case vaInt64: {
      const std::int64_t v = r.Int(tag == vaInt8 ? 1 : tag == vaInt16 ? 2 : tag == vaInt32 ? 4 : 8);
      // Whole numbers are valid for a floating-point property and are converted here, before the
      // check on kinds.
      if (p.Kind == TPropKind::Float) return static_cast<double>(v);
      if (p.Kind != TPropKind::Integer && p.Kind != TPropKind::Enum) return bad();
      return v;
    }
    case vaDouble: {
      const auto bits = static_cast<std::uint64_t>(r.Int(8));
      double d;
      std::memcpy(&d, &bits, 8);
      if (p.Kind != TPropKind::Float) return bad();
      return d;
    }
    case vaString:
    case vaLString:
    case vaUTF8String: {
      // The three string tags differ only in the width of the length; the bytes are taken
      // unchanged.
      std::string s = tag == vaString ? r.Short() : r.Bytes(r.Int(4));
      if (p.Kind != TPropKind::String) return bad();
      return s;
    }
    case vaIdent: {
      const std::string id = r.Short();
      // A boolean may also be stored as the identifier True or False, besides its own two tags.
      if (p.Kind == TPropKind::Boolean && (SameText(id, "True") || SameText(id, "False"))) return SameText(id, "True");
      const int ord = p.EnumOrdinal(id);
      if (p.Kind != TPropKind::Enum || ord < 0) return bad();
      return static_cast<std::int64_t>(ord);
    }
    case vaSet: {
      if (p.Kind != TPropKind::Set) return bad();
      std::int64_t mask = 0;
      // Collects names until the empty one that closes the set. A name the property does not know
      // rejects the whole value instead of being dropped.
      for (std::string e = r.Short(); !e.empty(); e = r.Short()) {
        const auto it = std::find_if(p.Names.begin(), p.Names.end(), [&](const std::string& n) { return SameText(n, e); });
        if (it == p.Names.end()) return bad();
        mask |= std::int64_t(1) << (it - p.Names.begin());
      }
      return mask;
    }
    case vaBinary: {
      std::string b = r.Bytes(r.Int(4));
      if (p.Kind != TPropKind::Binary) return bad();
      return b;
    }
    default:
      throw EComponentError("unknown value type " + std::to_string(tag) + " in a component stream");
  }
}
}  // namespace

std::string WriteComponentStream(const TComponent* c) {
  TStreamWriter w;
  w.out = "TPF0";
  w.Short(c->ClassName());
  w.Short(c->Name());
  // What a new component of the class holds is not written.
  std::unique_ptr<TComponent> defaults;
  // The factory makes an ownerless component to compare with. A class without a factory leaves
  // this null, and its values are then written without comparison.
  if (const auto& make = c->ClassType().GetFactory()) defaults.reset(make(nullptr));
  WriteProperties(w, c, defaults.get(), "");
  // Goes through Free on the normal path; the unique_ptr covers the case where writing throws.
  if (defaults) TComponent::Free(defaults.release());
  w.Byte(0);  // end of the properties
  w.Byte(0);  // no children
  return w.out;
}

void ReadComponentStream(TComponent* c, const std::string& data) { (void)ReadComponentStream(c, data, 0); }

// Starts at the given offset and returns the number of bytes used, so a caller can go on at that
// offset plus the result. Properties are set as they are read: an error midway leaves the earlier
// ones changed.
size_t ReadComponentStream(TComponent* c, const std::string& data, size_t at) {
  TStreamReader r(data);
  r.at = at;
  if (r.Bytes(4) != "TPF0") throw EComponentError("not a component stream (no TPF0 signature)");
  std::uint8_t first = r.Byte();
  if ((first & 0xF0) == 0xF0) {  // filer flags: inherited, child position, inline
    // The position is stored as a tagged integer and must be read past to reach the class name,
    // though its value is not used. With F2, for example, the tag and number follow directly.
    if (first & 0x02) (void)r.Int(r.Byte() == vaInt8 ? 1 : 2);
  } else {
    // Without flags this byte was already the length of the class name, so it is put back for
    // Short to read.
    --r.at;
  }
  const std::string cls = r.Short();
  bool fits = false;  // the stream's class is the component's or one of its ancestors
  for (const TClassInfo* k = &c->ClassType(); k && !fits; k = k->Parent()) fits = SameText(k->Name(), cls);
  if (!fits)
    throw EComponentError("a component stream of class " + cls + " cannot be read into a " + c->ClassName());
  const std::string name = r.Short();
  // An unnamed stream leaves the component's present name. SetName can throw here when a sibling
  // already has the name.
  if (!name.empty()) c->SetName(name);
  for (std::string prop = r.Short(); !prop.empty(); prop = r.Short()) {
    TObject* target = c;
    std::string_view rest = prop;
    // Follows a dotted path one object at a time: "Font.Size" first moves target to the Font
    // object, then leaves "Size" to be looked up in that object's class.
    for (size_t dot; (dot = rest.find('.')) != std::string_view::npos;) {
      const TPropInfo* sub = target->ClassType().FindProp(rest.substr(0, dot));
      if (!sub || sub->Kind != TPropKind::Object || !sub->Get)
        throw EComponentError(c->ClassName() + " has no property " + prop);
      target = std::get<TPersistent*>(sub->Get(target));
      if (!target) throw EComponentError(c->ClassName() + " has no property " + prop);
      rest = rest.substr(dot + 1);
    }
    const TPropInfo* p = target->ClassType().FindProp(rest);
    if (!p || !p->Set) throw EComponentError(c->ClassName() + " has no property " + prop);
    // ReadValue checks the kind before the setter is called, so a mismatched value throws without
    // reaching the property.
    p->Set(target, ReadValue(r, *p));
  }
  // The empty name that ended the loop was the first closing zero; this is the second, which says
  // that no children follow.
  if (r.Byte() != 0) throw EComponentError("child components in a component stream are not read here");
  return r.at - at;
}

}  // namespace ui
