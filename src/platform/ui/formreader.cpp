/*
 * Turns the text description of a form into live components. Text registered per class is looked
 * up through the root's class chain, parsed into a tree of nodes, and the tree is then applied to
 * an existing root component. Parsing finishes before building begins, so a syntax error leaves
 * the root untouched. Building creates the children depth first, sets properties through the class
 * property tables, and holds back references between components until every component exists.
 * Errors in syntax, names and values are reported as EFormReadError with the source name and line.
 */
#include "platform/ui/formreader.h"

#include <cctype>
#include <map>
#include <mutex>

#include "platform/sys/strings.h"
#include <vector>

#include "platform/sys/utf8.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"

namespace ui {

namespace {

struct Resource {
  std::string text, source;
};
// Guards the registry map; hold it for each access to Resources().
std::mutex gResMutex;
// The map is created on the first call, so a registration that runs during static initialisation
// finds it ready. Keys are lower-case class names.
std::map<std::string, Resource>& Resources() {
  static std::map<std::string, Resource> m;
  return m;
}

// ---- syntax ----

struct Value {
  // The kind decides which field holds the value: Int uses i, Float uses f, Set uses set, and
  // String, Ident and Binary share s.
  enum Kind { Int, Float, String, Ident, Set, Binary } kind = Int;
  std::int64_t i = 0;
  double f = 0;
  std::string s;
  std::vector<std::string> set;
};

struct Assign {
  // The property as written, possibly dotted, such as Font.Size; Builder::Apply splits it.
  std::string path;
  Value value;
  int line = 0;
};

struct Node {
  std::string name, cls;
  int line = 0;
  // Properties and children are kept in separate lists, so their order relative to each other in
  // the text is lost: a node's properties are applied before its children are built.
  std::vector<Assign> props;
  std::vector<Node> children;
};

class Parser {
 public:
  Parser(const std::string& text, const std::string& source) : t(text), src(source) {}

  // Accepts exactly one object; only white space and // comments may follow its end.
  Node ParseRoot() {
    SkipSpace();
    Node n = ParseObject();
    SkipSpace();
    if (p < t.size()) Fail("end of file");
    return n;
  }

 private:
  // References, not copies: the caller's strings must outlive the parser.
  const std::string& t;
  const std::string& src;
  size_t p = 0;
  // Must grow by one for each newline that p passes, because error positions come from it.
  int line = 1;

  // Reports what stands at p, so callers leave p on the offending text. A word is quoted whole,
  // dots included; other characters are quoted singly.
  [[noreturn]] void Fail(const std::string& expected) {
    std::string got = p < t.size() ? "'" + std::string(1, t[p]) + "'" : "end of file";
    if (p < t.size() && (std::isalnum(static_cast<unsigned char>(t[p])) || t[p] == '_')) {
      size_t q = p;
      while (q < t.size() && (std::isalnum(static_cast<unsigned char>(t[q])) || t[q] == '_' || t[q] == '.')) ++q;
      got = "'" + t.substr(p, q - p) + "'";
    }
    throw EFormReadError(src, line, expected + " expected but " + got + " found");
  }

  // A // comment is skipped up to its newline but not past it, so the newline branch still counts
  // the line.
  void SkipSpace() {
    while (p < t.size()) {
      char c = t[p];
      if (c == '\n') {
        ++line;
        ++p;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++p;
      } else if (c == '/' && p + 1 < t.size() && t[p + 1] == '/') {
        while (p < t.size() && t[p] != '\n') ++p;
      } else {
        break;
      }
    }
  }

  bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }

  // Moves p only on success, so an error can quote the whole name. Dotted names may not end in a
  // dot or contain two in a row, which means Apply never meets an empty segment.
  std::string Ident(const char* what, bool dotted = false) {
    SkipSpace();
    if (p >= t.size() || !IsIdentStart(t[p])) Fail(what);
    size_t q = p;
    while (q < t.size() && (std::isalnum(static_cast<unsigned char>(t[q])) || t[q] == '_' || (dotted && t[q] == '.')))
      ++q;
    std::string r = t.substr(p, q - p);
    if (dotted && (r.back() == '.' || r.find("..") != std::string::npos)) Fail(what);
    p = q;
    return r;
  }

  // Tests for a whole word without consuming it, though leading space is skipped. The text is
  // lowered before comparing, so w must be lower case. The check on the following character keeps
  // a property called EndColor from being taken for end.
  bool PeekWord(const char* w) {
    SkipSpace();
    size_t n = std::char_traits<char>::length(w);
    if (p + n > t.size()) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(t[p + i])) != w[i]) return false;
    return p + n == t.size() || !(std::isalnum(static_cast<unsigned char>(t[p + n])) || t[p + n] == '_');
  }

  void Expect(char c, const char* what) {
    SkipSpace();
    if (p >= t.size() || t[p] != c) Fail(what);
    ++p;
  }

  Node ParseObject() {
    SkipSpace();
    if (!PeekWord("object")) Fail("'object'");
    Node n;
    n.line = line;
    // PeekWord left p on the keyword; step over the six letters of object.
    p += 6;
    n.name = Ident("component name");
    Expect(':', "':'");
    n.cls = Ident("class name");
    for (;;) {
      SkipSpace();
      if (PeekWord("end")) {
        p += 3;
        return n;
      }
      if (PeekWord("object")) {
        n.children.push_back(ParseObject());
        continue;
      }
      if (p >= t.size()) Fail("'end'");
      Assign a;
      a.line = line;
      a.path = Ident("property name or 'end'", true);
      Expect('=', "'='");
      a.value = ParseValue();
      n.props.push_back(std::move(a));
    }
  }

  // Joins quoted runs and character codes that touch each other: 'a'#66'c' gives aBc, and #$42 is
  // the same B in hexadecimal. No space is skipped here; ParseValue handles continuation with '+'.
  std::string ParseStringPart() {
    std::string out;
    for (;;) {
      if (p < t.size() && t[p] == '\'') {
        ++p;
        for (;;) {
          if (p >= t.size() || t[p] == '\n') Fail("closing quote");
          if (t[p] == '\'') {
            // Two quotes in a row stand for one quote inside the string: 'It''s' gives It's.
            if (p + 1 < t.size() && t[p + 1] == '\'') {
              out += '\'';
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          out += t[p++];
        }
      } else if (p < t.size() && t[p] == '#') {
        ++p;
        bool hex = p < t.size() && t[p] == '$';
        if (hex) ++p;
        size_t q = p;
        // At most eight digits are taken, so stoul cannot overflow before the range check below.
        while (q < t.size() && q - p < 8 &&
               (hex ? std::isxdigit(static_cast<unsigned char>(t[q])) : std::isdigit(static_cast<unsigned char>(t[q]))))
          ++q;
        if (q == p) Fail("character code");
        unsigned long cp = std::stoul(t.substr(p, q - p), nullptr, hex ? 16 : 10);
        if (cp > 0x10FFFF) Fail("character code up to 1114111");
        p = q;
        sys::AppendUtf8(out, static_cast<char32_t>(cp));
      } else {
        return out;
      }
    }
  }

  Value ParseValue() {
    SkipSpace();
    if (p >= t.size()) Fail("value");
    Value v;
    char c = t[p];
    if (c == '\'' || c == '#') {
      v.kind = Value::String;
      v.s = ParseStringPart();
      // Long strings continue with '+' on the next line.
      for (;;) {
        // Looking for '+' may cross newlines. If there is none, position and line go back
        // together; restoring only p would count those newlines twice.
        size_t save = p;
        int saveLine = line;
        SkipSpace();
        if (p < t.size() && t[p] == '+') {
          ++p;
          SkipSpace();
          if (p >= t.size() || (t[p] != '\'' && t[p] != '#')) Fail("string");
          v.s += ParseStringPart();
        } else {
          p = save;
          line = saveLine;
          break;
        }
      }
      return v;
    }
    if (c == '[') {
      ++p;
      v.kind = Value::Set;
      SkipSpace();
      if (p < t.size() && t[p] == ']') {
        ++p;
        return v;
      }
      for (;;) {
        // A comma leads back here, so a name must follow it and [a, b,] is rejected.
        v.set.push_back(Ident("set element"));
        SkipSpace();
        if (p < t.size() && t[p] == ',') {
          ++p;
          continue;
        }
        Expect(']', "',' or ']'");
        return v;
      }
    }
    if (c == '{') {  // bytes as hexadecimal digit pairs, over as many lines as they take
      ++p;
      v.kind = Value::Binary;
      // The first digit of a pair waits here, -1 meaning none. For 4A, 4 is stored, then 4 << 4 |
      // 10 gives byte 74. White space does not reset it, so a pair may be split across lines.
      int high = -1;
      for (;;) {
        if (p >= t.size()) Fail("'}'");
        const char d = t[p];
        // Checked before p advances, so the error quotes the bad character. A // comment is not
        // accepted inside the braces.
        if (!std::isxdigit(static_cast<unsigned char>(d)) && d != '}' && d != ' ' && d != '\t' && d != '\r' && d != '\n')
          Fail("hexadecimal digit or '}'");
        ++p;
        if (d == '}') break;
        if (d == '\n') ++line;
        if (!std::isxdigit(static_cast<unsigned char>(d))) continue;
        const int n = std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : (std::tolower(d) - 'a' + 10);
        if (high < 0) {
          high = n;
        } else {
          v.s += static_cast<char>(high << 4 | n);
          high = -1;
        }
      }
      if (high >= 0) Fail("an even number of hexadecimal digits");
      return v;
    }
    if (c == '$') {
      ++p;
      size_t q = p;
      while (q < t.size() && std::isxdigit(static_cast<unsigned char>(t[q]))) ++q;
      // Sixteen digits fill 64 bits exactly. The cast keeps the bit pattern, so $FFFFFFFFFFFFFFFF
      // becomes -1.
      if (q == p || q - p > 16) Fail("hexadecimal number");
      v.kind = Value::Int;
      v.i = static_cast<std::int64_t>(std::stoull(t.substr(p, q - p), nullptr, 16));
      p = q;
      return v;
    }
    if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
      size_t q = p + ((c == '-' || c == '+') ? 1 : 0);
      size_t digits = q;
      while (q < t.size() && std::isdigit(static_cast<unsigned char>(t[q]))) ++q;
      if (q == digits) Fail("number");
      bool isFloat = false;
      // The dot belongs to the number only when a digit follows it.
      if (q < t.size() && t[q] == '.' && q + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[q + 1]))) {
        isFloat = true;
        ++q;
        while (q < t.size() && std::isdigit(static_cast<unsigned char>(t[q]))) ++q;
      }
      if (q < t.size() && (t[q] == 'e' || t[q] == 'E')) {
        size_t e = q + 1;
        if (e < t.size() && (t[e] == '-' || t[e] == '+')) ++e;
        // An exponent needs at least one digit, and makes the value a Float even without a dot:
        // 5e3 is Float 5000, not Int.
        if (e < t.size() && std::isdigit(static_cast<unsigned char>(t[e]))) {
          isFloat = true;
          q = e;
          while (q < t.size() && std::isdigit(static_cast<unsigned char>(t[q]))) ++q;
        }
      }
      std::string num = t.substr(p, q - p);
      p = q;
      // stoll and stod throw when the value does not fit; that becomes a read error like any
      // other.
      try {
        if (isFloat) {
          v.kind = Value::Float;
          v.f = std::stod(num);
        } else {
          v.kind = Value::Int;
          v.i = std::stoll(num);
        }
      } catch (const std::exception&) {
        Fail("number in range");
      }
      return v;
    }
    if (IsIdentStart(c)) {
      v.kind = Value::Ident;
      v.s = Ident("value", true);
      return v;
    }
    Fail("value");
  }
};

// ---- building ----

class Builder {
 public:
  Builder(TComponent* root, const std::string& source) : root(root), src(source) {}

  void Build(const Node& n) {
    // The text may name the root's own class or an ancestor, which is what lets a derived class
    // use the text registered for its parent.
    if (!SameText(n.cls, root->ClassName()) && !RootInherits(n.cls))
      throw EFormReadError(src, n.line, "class " + root->ClassName() + " expected but " + n.cls + " found");
    std::vector<TComponent*> all{root};
    root->SetComponentState(csLoading | csReading, true);
    try {
      // A name the root already has wins over the one in the text.
      if (!n.name.empty() && root->Name().empty()) root->SetName(n.name);
      ApplyProps(root, n);
      for (const Node& c : n.children) BuildChild(c, root);
      // Runs after the whole tree exists, so a reference may point to a component declared later.
      for (auto& fx : fixups) ResolveFixup(fx);
    } catch (...) {
      // Nothing half-built stays behind: every component made here goes, newest first.
      for (auto it = created.rbegin(); it != created.rend(); ++it) TComponent::Free(*it);
      root->SetComponentState(csLoading | csReading, false);
      throw;
    }
    // Loaded runs only after all properties and references are set, on the root first and then in
    // creation order, so parents come before their children.
    all.insert(all.end(), created.begin(), created.end());
    for (auto* c : all) c->Loaded();
  }

 private:
  TComponent* root;
  const std::string& src;
  std::vector<TComponent*> created;
  // A postponed component reference. obj is the object that has the property, which may be a
  // sub-object reached by a dotted path; line is kept for the error message.
  struct Fixup {
    TObject* obj;
    const TPropInfo* prop;
    std::string target;
    int line;
  };
  std::vector<Fixup> fixups;

  bool RootInherits(const std::string& cls) {
    const TClassInfo* ci = FindClass(cls);
    return ci && root->ClassType().InheritsFrom(*ci);
  }

  // The root is passed to the factory as owner at every depth, while parent only matters to
  // controls, as the window they sit in.
  void BuildChild(const Node& n, TComponent* parent) {
    const TClassInfo* ci = FindClass(n.cls);
    if (!ci) throw EFormReadError(src, n.line, "class " + n.cls + " not found");
    if (!ci->GetFactory()) throw EFormReadError(src, n.line, "class " + n.cls + " cannot be created");
    TComponent* c = ci->GetFactory()(root);
    // Recorded before anything else can throw, so that Build's cleanup reaches it.
    created.push_back(c);
    c->SetComponentState(csLoading | csReading, true);
    try {
      c->SetName(n.name);
    } catch (const std::exception& e) {
      throw EFormReadError(src, n.line, e.what());
    }
    // A control gets its parent before its properties are applied. Other components ignore the
    // nesting.
    if (auto* ctl = dynamic_cast<TControl*>(c)) {
      auto* pw = dynamic_cast<TWinControl*>(parent);
      if (!pw) throw EFormReadError(src, n.line, parent->Name() + " cannot hold control " + n.name);
      ctl->SetParent(pw);
    }
    ApplyProps(c, n);
    for (const Node& k : n.children) BuildChild(k, c);
  }

  // Applies properties in text order. Errors that already carry a line pass unchanged; exceptions
  // thrown by setters are given the line of the assignment.
  void ApplyProps(TComponent* c, const Node& n) {
    for (const Assign& a : n.props) {
      try {
        Apply(c, a);
      } catch (const EFormReadError&) {
        throw;
      } catch (const std::exception& e) {
        throw EFormReadError(src, a.line, e.what());
      }
    }
  }

  // Walks a dotted path one object at a time: for Font.Size it reads the object behind Font, then
  // looks up Size in that object's class and sets it there.
  void Apply(TObject* obj, const Assign& a) {
    std::string path = a.path;
    for (;;) {
      size_t dot = path.find('.');
      std::string seg = path.substr(0, dot);
      const TPropInfo* pi = obj->ClassType().FindProp(seg);
      if (!pi) throw EFormReadError(src, a.line, "property " + seg + " of " + obj->ClassName() + " not found");
      if (dot == std::string::npos) {
        SetValue(obj, pi, a);
        return;
      }
      if (pi->Kind != TPropKind::Object)
        throw EFormReadError(src, a.line, "property " + seg + " has no sub-properties");
      TPersistent* sub = std::get<TPersistent*>(pi->Get(obj));
      if (!sub) throw EFormReadError(src, a.line, "property " + seg + " is not set");
      obj = sub;
      path = path.substr(dot + 1);
    }
  }

  [[noreturn]] void Expected(const Assign& a, const std::string& what, const TPropInfo* pi) {
    throw EFormReadError(src, a.line, what + " expected for property " + pi->Name);
  }

  // Converts the parsed value to the property's kind. Expected does not return, so no case runs on
  // into the next.
  void SetValue(TObject* obj, const TPropInfo* pi, const Assign& a) {
    if (!pi->Set) throw EFormReadError(src, a.line, "property " + pi->Name + " is read-only");
    const Value& v = a.value;
    switch (pi->Kind) {
      case TPropKind::Integer:
        if (v.kind == Value::Int) return pi->Set(obj, v.i);
        // A name is accepted for an integer when the property lists it among its constants.
        if (v.kind == Value::Ident)
          for (auto& [name, val] : pi->Constants)
            if (SameText(name, v.s)) return pi->Set(obj, val);
        Expected(a, "integer", pi);
      case TPropKind::Float:
        if (v.kind == Value::Int) return pi->Set(obj, static_cast<double>(v.i));
        if (v.kind == Value::Float) return pi->Set(obj, v.f);
        Expected(a, "number", pi);
      case TPropKind::String:
        if (v.kind == Value::String) return pi->Set(obj, v.s);
        Expected(a, "string", pi);
      case TPropKind::Boolean:
        if (v.kind == Value::Ident && SameText(v.s, "True")) return pi->Set(obj, true);
        if (v.kind == Value::Ident && SameText(v.s, "False")) return pi->Set(obj, false);
        Expected(a, "True or False", pi);
      case TPropKind::Enum: {
        int o = v.kind == Value::Ident ? pi->EnumOrdinal(v.s) : -1;
        if (o < 0) Expected(a, "one of " + Join(pi->Names), pi);
        return pi->Set(obj, static_cast<std::int64_t>(o));
      }
      case TPropKind::Set: {
        if (v.kind != Value::Set) Expected(a, "set in brackets", pi);
        // One bit per element, by ordinal: elements 0 and 2 give 1 | 4 = 5. An empty set gives 0,
        // and a repeated element changes nothing.
        std::int64_t bits = 0;
        for (auto& e : v.set) {
          int o = pi->EnumOrdinal(e);
          if (o < 0) throw EFormReadError(src, a.line, e + " is not an element of " + pi->Name);
          bits |= std::int64_t{1} << o;
        }
        return pi->Set(obj, bits);
      }
      // Only noted here; ResolveFixup looks up the name and calls the setter.
      case TPropKind::Component:
        if (v.kind != Value::Ident) Expected(a, "component name", pi);
        fixups.push_back({obj, pi, v.s, a.line});
        return;
      case TPropKind::Event: {
        if (v.kind != Value::Ident) Expected(a, "handler name", pi);
        // Handlers are looked up on the form at once, not postponed. With a root that is not a
        // form, any event assignment fails.
        auto* form = dynamic_cast<TCustomForm*>(root);
        const std::any* h = form ? form->FindHandler(v.s) : nullptr;
        if (!h) throw EFormReadError(src, a.line, "handler " + v.s + " for " + pi->Name + " not found");
        return pi->Set(obj, *h);
      }
      case TPropKind::Binary:
        if (v.kind != Value::Binary) Expected(a, "bytes in braces", pi);
        try {
          return pi->Set(obj, v.s);
        } catch (const std::exception& e) {  // data the property cannot take (a malformed picture)
          throw EFormReadError(src, a.line, "property " + pi->Name + ": " + e.what());
        }
      case TPropKind::Object:
        Expected(a, "sub-property (" + pi->Name + ".Name = value)", pi);
    }
  }

  // Compares with the root's actual name, which may differ from the one in the text, before
  // searching the components it owns.
  void ResolveFixup(const Fixup& f) {
    TComponent* target = SameText(f.target, root->Name()) ? root : root->FindComponent(f.target);
    if (!target) throw EFormReadError(src, f.line, "component " + f.target + " not found");
    try {
      f.prop->Set(f.obj, static_cast<TPersistent*>(target));
    } catch (const std::exception& e) {
      throw EFormReadError(src, f.line, e.what());
    }
  }

  static std::string Join(const std::vector<std::string>& v) {
    std::string r;
    for (auto& s : v) r += (r.empty() ? "" : ", ") + s;
    return r;
  }
};

}  // namespace

void RegisterFormResource(const std::string& className, std::string text, std::string sourceName) {
  // Registering a class again replaces its earlier text.
  std::lock_guard lk(gResMutex);
  Resources()[sys::LowerAscii(className)] = {std::move(text), std::move(sourceName)};
}

bool ReadComponentResource(TComponent* root) {
  Resource res;
  bool found = false;
  {
    std::lock_guard lk(gResMutex);
    // Starts at the root's own class and goes up through its ancestors; the nearest one with text
    // wins, and only that text is read.
    for (const TClassInfo* c = &root->ClassType(); c && !found; c = c->Parent()) {
      auto it = Resources().find(sys::LowerAscii(c->Name()));
      if (it != Resources().end()) {
        // Copied so the lock can be released before building. Building runs setters and Loaded,
        // and if one of them reads another form, it would need this non-recursive mutex again.
        res = it->second;
        found = true;
      }
    }
  }
  // False means no text was registered for the class or its ancestors; bad text throws instead.
  if (found) ReadComponentFromText(root, res.text, res.source);
  return found;
}

void ReadComponentFromText(TComponent* root, const std::string& text, const std::string& sourceName) {
  Parser parser(text, sourceName);
  Node n = parser.ParseRoot();
  Builder(root, sourceName).Build(n);
}

}  // namespace ui
