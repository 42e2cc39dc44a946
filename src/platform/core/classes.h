// Object model: run-time class information with published properties, persistent objects and
// components with an owner, a name, an owned-component list and a state.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/core/types.h"

namespace ui {

class TObject;
class TPersistent;
class TComponent;

// Case-insensitive comparison of ASCII names, as the framework compares component, class and
// property names.
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);

class EComponentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Object: an owned sub-object (written by Assign); Component: a reference to another component.
// Binary properties carry their bytes in a std::string (a form file writes them in braces, as hex).
enum class TPropKind { Integer, Float, String, Boolean, Enum, Set, Object, Component, Event, Binary };

// A property value as carried between objects and by the form reader. Enumerations travel as
// their ordinal, sets as a bit mask (bit n = element n), events as the std::function itself.
using TPropValue = std::variant<std::int64_t, double, std::string, bool, TPersistent*, std::any>;

struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Integer;
  // Element names of an enumeration or set, in ordinal order.
  std::vector<std::string> Names;
  // Named constants an integer property also accepts (colour names such as clBtnFace).
  std::vector<std::pair<std::string, std::int64_t>> Constants;
  std::function<TPropValue(const TObject*)> Get;
  std::function<void(TObject*, const TPropValue&)> Set;  // empty for a read-only property
  bool Stored = true;                                    // takes part in Assign by name

  int EnumOrdinal(std::string_view name) const;  // -1 when unknown
};

// Run-time class information: name, parent, factory and the published properties.
class TClassInfo {
 public:
  using Factory = std::function<TComponent*(TComponent* owner)>;
  TClassInfo(std::string name, const TClassInfo* parent) : FName(std::move(name)), FParent(parent) {}

  const std::string& Name() const { return FName; }
  const TClassInfo* Parent() const { return FParent; }
  bool InheritsFrom(const TClassInfo& other) const;
  const TPropInfo* FindProp(std::string_view name) const;
  // Every published property including inherited ones, sorted by name; a redeclared property
  // appears once, as the most derived class declares it.
  std::vector<const TPropInfo*> PropList() const;
  const Factory& GetFactory() const { return FFactory; }
  void SetFactory(Factory f) { FFactory = std::move(f); }
  TPropInfo& AddProp(TPropInfo info);

 private:
  std::string FName;
  const TClassInfo* FParent;
  Factory FFactory;
  std::vector<TPropInfo> FProps;
};

// Global class registration for form files.
void RegisterClass(const TClassInfo& info);
const TClassInfo* FindClass(std::string_view name);

class TObject {
 public:
  virtual ~TObject() = default;
  static TClassInfo& StaticClass();
  virtual const TClassInfo& ClassType() const { return StaticClass(); }
  const std::string& ClassName() const { return ClassType().Name(); }
  bool InheritsFrom(const TClassInfo& info) const { return ClassType().InheritsFrom(info); }
};

// Declares the run-time class information of a class; IMPLEMENT_CLASS defines it.
#define UI_DECLARE_CLASS(Cls)                 \
 public:                                      \
  static ::ui::TClassInfo& StaticClass();     \
  const ::ui::TClassInfo& ClassType() const override { return StaticClass(); }

// Defines Cls::StaticClass(); Body is a statement run once with `b` a TPropBuilder<Cls>.
#define UI_IMPLEMENT_CLASS(Cls, ParentCls, ...)                                         \
  ::ui::TClassInfo& Cls::StaticClass() {                                                 \
    static ::ui::TClassInfo* info = [] {                                                 \
      auto* ci = new ::ui::TClassInfo(#Cls, &ParentCls::StaticClass());                  \
      ::ui::TPropBuilder<Cls> b(*ci);                                                    \
      ::ui::SetDefaultFactory<Cls>(*ci);                                                 \
      __VA_ARGS__;                                                                       \
      return ci;                                                                         \
    }();                                                                                 \
    return *info;                                                                        \
  }

class TPersistent : public TObject {
  UI_DECLARE_CLASS(TPersistent)
 public:
  // Copies every published, writable, non-object property of Source that this object also
  // publishes, in the order of this class's property list (sorted by name); object properties
  // are assigned recursively.
  virtual void Assign(const TPersistent* Source);
};

// Copies the published properties by name (the default Assign).
void AssignProperties(TPersistent* Dest, const TPersistent* Source);

// Reading and writing a property by name; throw EComponentError for an unknown or read-only one.
TPropValue GetPropValue(const TObject* obj, std::string_view name);
void SetPropValue(TObject* obj, std::string_view name, const TPropValue& value);

// ---- binary component streams ------------------------------------------------------------
// A component in the binary format component streams have long had: the signature "TPF0", then the
// class name and the component name (a length byte and the bytes each), each published property
// whose value differs from a new component's of the class (name, a type tag and the value;
// sub-objects' properties under dotted names; binary properties always), an empty name, and an
// empty child list. Events are not written: they are bound in code.
std::string WriteComponentStream(const class TComponent* c);
// Reads such a stream into c (its class must be the stream's, or a descendant); raises
// EComponentError on a bad signature, a wrong class, an unknown property or data cut short.
void ReadComponentStream(class TComponent* c, const std::string& data);
// The same for a stream that starts at offset `at` of data; returns how many bytes it took.
size_t ReadComponentStream(class TComponent* c, const std::string& data, size_t at);

enum class TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
  UI_DECLARE_CLASS(TComponent)
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& NewName);
  std::intptr_t Tag() const { return FTag; }
  void SetTag(std::intptr_t v) { FTag = v; }

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
  int ComponentIndex() const;  // index in the owner's list, -1 without owner
  TComponent* FindComponent(std::string_view AName) const;
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  TComponentState ComponentState() const { return FComponentState; }
  bool HasState(TComponentState s) const { return (FComponentState & s) != 0; }
  void SetComponentState(TComponentState s, bool on);

  // Called after a form file has been read into the component.
  virtual void Loaded();
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Asks to be told (Notification opRemove) when AComponent is freed, also across owners.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Marks this component and everything it owns as being destroyed; runs before the C++
  // destructors so that virtual calls still see the whole object. Free() does it and deletes.
  virtual void BeforeDestruction();
  static void Free(TComponent* c) {
    if (c) {
      c->BeforeDestruction();
      delete c;
    }
  }

  // A token that reads false once destruction has begun; safe to read from any thread.
  std::shared_ptr<const std::atomic<bool>> AliveToken() const { return FAlive; }

 private:
  TComponent* FOwner = nullptr;
  std::string FName;
  std::intptr_t FTag = 0;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState = 0;
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
};

// A reference to a component that reads null once the component is being destroyed.
template <class T>
class TWeakRef {
 public:
  TWeakRef() = default;
  TWeakRef(T* p) : FPtr(p), FAlive(p ? p->AliveToken() : nullptr) {}  // NOLINT(implicit)
  T* Get() const { return FAlive && FAlive->load() ? FPtr : nullptr; }
  explicit operator bool() const { return Get() != nullptr; }
  T* operator->() const { return Get(); }

 private:
  T* FPtr = nullptr;
  std::shared_ptr<const std::atomic<bool>> FAlive;
};

// ---- property registration -------------------------------------------------------------

template <class C>
void SetDefaultFactory(TClassInfo& ci) {
  if constexpr (std::is_base_of_v<TComponent, C> && std::is_constructible_v<C, TComponent*> && !std::is_abstract_v<C>) {
    ci.SetFactory([](TComponent* owner) -> TComponent* { return new C(owner); });
  }
}

namespace detail {
template <class T>
constexpr TPropKind KindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>) return TPropKind::Boolean;
  else if constexpr (std::is_enum_v<U>) return TPropKind::Enum;
  else if constexpr (std::is_integral_v<U>) return TPropKind::Integer;
  else if constexpr (std::is_floating_point_v<U>) return TPropKind::Float;
  else if constexpr (std::is_same_v<U, std::string>) return TPropKind::String;
  else if constexpr (std::is_pointer_v<U>) return TPropKind::Object;
  else return TPropKind::Event;
}

template <class T>
TPropValue ToValue(T&& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>) return TPropValue(static_cast<bool>(v));
  else if constexpr (std::is_enum_v<U>) return TPropValue(static_cast<std::int64_t>(v));
  else if constexpr (std::is_integral_v<U>) return TPropValue(static_cast<std::int64_t>(v));
  else if constexpr (std::is_floating_point_v<U>) return TPropValue(static_cast<double>(v));
  else if constexpr (std::is_same_v<U, std::string>) return TPropValue(std::string(v));
  else if constexpr (std::is_pointer_v<U>) return TPropValue(static_cast<TPersistent*>(v));
  else return TPropValue(std::any(v));
}

std::int64_t AsInt(const TPropValue& v, std::string_view prop);
double AsFloat(const TPropValue& v, std::string_view prop);
const std::string& AsString(const TPropValue& v, std::string_view prop);
bool AsBool(const TPropValue& v, std::string_view prop);

template <class T>
std::remove_cvref_t<T> FromValue(const TPropValue& v, std::string_view prop) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>) return AsBool(v, prop);
  else if constexpr (std::is_enum_v<U>) return static_cast<U>(AsInt(v, prop));
  else if constexpr (std::is_integral_v<U>) return static_cast<U>(AsInt(v, prop));
  else if constexpr (std::is_floating_point_v<U>) return static_cast<U>(AsFloat(v, prop));
  else if constexpr (std::is_same_v<U, std::string>) return AsString(v, prop);
  else {
    const std::any* a = std::get_if<std::any>(&v);
    if (!a) throw EComponentError("property " + std::string(prop) + ": an event handler was expected");
    if (!a->has_value()) return U{};
    const U* f = std::any_cast<U>(a);
    if (!f) throw EComponentError("property " + std::string(prop) + ": the handler has the wrong type");
    return *f;
  }
}
}  // namespace detail

// Registers published properties of class C: getters and setters are member functions, or a
// data member for events.
template <class C>
class TPropBuilder {
 public:
  explicit TPropBuilder(TClassInfo& ci) : FCi(ci) {}

  template <class G, class S, class B>
  TPropInfo& Prop(std::string name, G (B::*get)() const, void (B::*set)(S)) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = detail::KindOf<G>();
    p.Get = [get](const TObject* o) { return detail::ToValue((static_cast<const C*>(o)->*get)()); };
    std::string n = p.Name;
    p.Set = [set, n](TObject* o, const TPropValue& v) { (static_cast<C*>(o)->*set)(detail::FromValue<S>(v, n)); };
    return FCi.AddProp(std::move(p));
  }
  template <class G, class B>
  TPropInfo& ReadOnly(std::string name, G (B::*get)() const) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = detail::KindOf<G>();
    p.Stored = false;
    p.Get = [get](const TObject* o) { return detail::ToValue((static_cast<const C*>(o)->*get)()); };
    return FCi.AddProp(std::move(p));
  }
  template <class G, class S, class B>
  TPropInfo& Enum(std::string name, G (B::*get)() const, void (B::*set)(S), std::vector<std::string> names) {
    TPropInfo& p = Prop(std::move(name), get, set);
    p.Kind = TPropKind::Enum;
    p.Names = std::move(names);
    return p;
  }
  template <class G, class S, class B>
  TPropInfo& Set(std::string name, G (B::*get)() const, void (B::*set)(S), std::vector<std::string> names) {
    TPropInfo& p = Prop(std::move(name), get, set);
    p.Kind = TPropKind::Set;
    p.Names = std::move(names);
    return p;
  }
  // Bytes (a picture's data, a menu's items), read and written as a whole.
  template <class B>
  TPropInfo& Binary(std::string name, std::string (B::*get)() const, void (B::*set)(const std::string&)) {
    TPropInfo& p = Prop(std::move(name), get, set);
    p.Kind = TPropKind::Binary;
    return p;
  }
  // An owned sub-object (Font, Margins, CustomColors): read through the getter, written by Assign.
  template <class G, class B>
  TPropInfo& Object(std::string name, G* (B::*get)() const) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Object;
    p.Get = [get](const TObject* o) { return TPropValue(static_cast<TPersistent*>((static_cast<const C*>(o)->*get)())); };
    std::string n = p.Name;
    p.Set = [get, n](TObject* o, const TPropValue& v) {
      auto* const* src = std::get_if<TPersistent*>(&v);
      if (!src) throw EComponentError("property " + n + ": an object was expected");
      if (auto* dst = (static_cast<C*>(o)->*get)()) dst->Assign(*src);
    };
    return FCi.AddProp(std::move(p));
  }
  // A reference to another component (resolved by name after a layout is read).
  template <class G, class S, class B>
  TPropInfo& Reference(std::string name, G* (B::*get)() const, void (B::*set)(S*)) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Component;
    p.Get = [get](const TObject* o) { return TPropValue(static_cast<TPersistent*>((static_cast<const C*>(o)->*get)())); };
    std::string n = p.Name;
    p.Set = [set, n](TObject* o, const TPropValue& v) {
      auto* const* src = std::get_if<TPersistent*>(&v);
      if (!src) throw EComponentError("property " + n + ": a component was expected");
      S* target = dynamic_cast<S*>(*src);
      if (*src && !target) throw EComponentError("property " + n + ": the component has the wrong class");
      (static_cast<C*>(o)->*set)(target);
    };
    return FCi.AddProp(std::move(p));
  }
  template <class F, class B>
  TPropInfo& Event(std::string name, F B::*member) {
    TPropInfo p;
    p.Name = std::move(name);
    p.Kind = TPropKind::Event;
    p.Stored = false;
    p.Get = [member](const TObject* o) { return TPropValue(std::any(static_cast<const C*>(o)->*member)); };
    std::string n = p.Name;
    p.Set = [member, n](TObject* o, const TPropValue& v) { static_cast<C*>(o)->*member = detail::FromValue<F>(v, n); };
    return FCi.AddProp(std::move(p));
  }

 private:
  TClassInfo& FCi;
};

}  // namespace ui
