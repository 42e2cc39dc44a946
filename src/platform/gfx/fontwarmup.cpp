// The font warm-up's list and its recording, the same with every drawing backend.
#include "platform/gfx/fontwarmup.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <sstream>

#include "platform/sys/files.h"
#include "platform/sys/utf8.h"

namespace gfx {

namespace {
// Records which fonts, texts and measured answers a run uses, and keeps them in a file for the
// next launch. At most one warm-up is active, and ActiveWarmUp hands it out only on its owner's
// thread, so the recording itself needs no lock. What was read from the file stays in FPlanned,
// while Use and Remember gather this run's entries in FUsed. Finish ends the recording and writes
// FUsed if it differs from the plan, in the form ReadList parses.
std::atomic<TFontWarmUp*> gWarmUp{nullptr};
// The thread whose text is recorded and which takes the loaded fonts; other threads leave the
// warm-up alone, so only that thread ever touches it after it is made.
std::atomic<std::thread::id> gWarmOwner{};
}  // namespace

TFontWarmUp* ActiveWarmUp() {
  // With no warm-up active the owner is the empty thread id, which no running thread has, so every
  // caller gets null.
  if (std::this_thread::get_id() != gWarmOwner.load(std::memory_order_acquire)) return nullptr;
  return gWarmUp.load(std::memory_order_acquire);
}

void ClaimWarmUp(TFontWarmUp* w, std::thread::id owner) {
  TFontWarmUp* none = nullptr;
  // The first claim wins; a later one changes nothing while another is active. The pointer is
  // stored before the owner, so a thread that finds itself the owner also sees the pointer.
  if (gWarmUp.compare_exchange_strong(none, w)) gWarmOwner.store(owner, std::memory_order_release);
}

void Withdraw(TFontWarmUp* w) {
  // Clears only if w is still the active one, so withdrawing twice, as Finish and then the
  // destructor do, has no further effect.
  if (gWarmUp.compare_exchange_strong(w, nullptr)) gWarmOwner.store({}, std::memory_order_release);
}


namespace {
constexpr const char* kWarmUpHeader = "fonts 2 ";
constexpr size_t kMaxWarmEntries = 128, kMaxWarmName = 64, kMaxWarmText = 64, kMaxWarmKey = 256, kMaxWarmLine = 512;

// Printable UTF-8 of at most max bytes: what a field of the list can carry.
bool Printable(const std::string& s, size_t max) {
  if (s.size() > max) return false;
  for (size_t i = 0; i < s.size();) {
    // NextUtf8 moves i forward. Refusing control characters keeps tabs and newlines out of the
    // fields, where they would split a field or a line of the list.
    const char32_t cp = sys::NextUtf8(s, i);
    if (cp == 0xFFFD || cp < 0x20 || cp == 0x7F) return false;
  }
  return true;
}
bool Listable(const TFontWarmUp::TEntry& e) {
  return !e.Name.empty() && Printable(e.Name, kMaxWarmName) && Printable(e.Text, kMaxWarmText) && e.Height != 0 &&
         e.Height >= -1024 && e.Height <= 1024 && e.Style <= (fsBold | fsItalic | fsUnderline | fsStrikeOut);
}
template <typename T>
bool ReadNumber(const std::string& s, T& v) {
  // The whole field must be the number: "12x", an empty field and a value too large for the type
  // all fail.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}
// Empty fields are kept, so an entry with an empty text still splits into the six fields ReadList
// expects.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  for (size_t from = 0;;) {
    const size_t tab = line.find('\t', from);
    f.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return f;
    from = tab + 1;
  }
}

}  // namespace

void NoteTextFont(const TFontWarmUp::TEntry& e, bool layout) {
  if (TFontWarmUp* w = ActiveWarmUp()) w->Use(e, layout);
}

void TFontWarmUp::Use(const TEntry& e, bool layout) {
  // Happens even when the entry is not recorded: the first text drawn on the owner's thread adopts
  // the plan.
  if (layout) Adopt();
  if (FRecording && FUsed.Texts.size() < kMaxWarmEntries && Listable(e) &&
      std::find(FUsed.Texts.begin(), FUsed.Texts.end(), e) == FUsed.Texts.end())
    FUsed.Texts.push_back(e);
}

std::optional<int> TFontWarmUp::Recall(const std::string& key) {
  TFontWarmUp* w = ActiveWarmUp();
  if (!w) return std::nullopt;
  // Adopting first drops answers worked out with other fonts before they are searched.
  w->Adopt();
  for (const auto& [k, v] : w->FPlanned.Answers)
    if (k == key) {
      Remember(key, v);  // still in use: kept for the next launch
      return v;
    }
  return std::nullopt;
}

void TFontWarmUp::Remember(const std::string& key, int value) {
  TFontWarmUp* w = ActiveWarmUp();
  if (!w || !w->FRecording || !Printable(key, kMaxWarmKey) || key.empty() || w->FUsed.Answers.size() >= kMaxWarmEntries)
    return;
  // The first value for a key stays; a later, different one is ignored.
  for (const auto& a : w->FUsed.Answers)
    if (a.first == key) return;
  w->FUsed.Answers.emplace_back(key, value);
}

void TFontWarmUp::Finish() {
  if (std::this_thread::get_id() != FOwner || !FRecording) return;
  Adopt();
  FRecording = false;
  // Nothing is recorded from here on: the text paths of every thread go back to skipping it.
  Withdraw(this);
  FUsed.Fonts = FFonts;
  // A run that used nothing leaves the earlier file as it is.
  if ((FUsed.Texts.empty() && FUsed.Answers.empty()) || FFile.empty()) return;
  // The comparison depends on order: the same entries used in another order are written again.
  if (FUsed.Texts == FPlanned.Texts && FUsed.Answers == FPlanned.Answers && FUsed.Fonts == FPlanned.Fonts) return;
  std::ostringstream out;
  out << kWarmUpHeader << FUsed.Fonts << '\n';
  // A line reads, for example, t, -12, 0, 0, Arial, OK with tabs between. No escaping is needed
  // because Listable has checked the name and the text.
  for (const auto& e : FUsed.Texts)
    out << "t\t" << e.Height << '\t' << e.Style << '\t' << (e.Tabular ? 1 : 0) << '\t' << e.Name << '\t' << e.Text << '\n';
  for (const auto& [k, v] : FUsed.Answers) out << "a\t" << v << '\t' << k << '\n';
  // A list that cannot be written costs the next launch only its head start.
  if (const size_t slash = FFile.rfind('/'); slash != std::string::npos && slash > 0)
    sys::MakePrivateFolders(FFile.substr(0, slash));
  sys::WriteFileAtomically(FFile, out.str(), 0600);
}

void TFontWarmUp::FinishActive() {
  if (TFontWarmUp* w = ActiveWarmUp()) w->Finish();
}

TFontWarmUp::TList TFontWarmUp::ReadList(const std::string& file) {
  TList list;
  std::ifstream in(file);
  std::string line;
  // A file that is absent, empty or has another header gives an empty list, as on a first launch.
  if (!std::getline(in, line) || line.rfind(kWarmUpHeader, 0) != 0) return list;
  list.Fonts = line.substr(std::string(kWarmUpHeader).size());
  while (std::getline(in, line)) {
    // Skips just this line; the longest line Finish writes stays well under the limit.
    if (line.size() > kMaxWarmLine) continue;
    const auto f = Fields(line);
    if (f.size() == 6 && f[0] == "t" && list.Texts.size() < kMaxWarmEntries) {
      TEntry e;
      int tabular = -1;
      if (!ReadNumber(f[1], e.Height) || !ReadNumber(f[2], e.Style) || !ReadNumber(f[3], tabular) ||
          (tabular != 0 && tabular != 1))
        continue;
      e.Tabular = tabular == 1;
      e.Name = f[4];
      e.Text = f[5];
      // Entries from the file pass the same checks as recorded ones, and duplicates are dropped.
      if (Listable(e) && std::find(list.Texts.begin(), list.Texts.end(), e) == list.Texts.end())
        list.Texts.push_back(std::move(e));
    } else if (f.size() == 3 && f[0] == "a" && list.Answers.size() < kMaxWarmEntries) {
      int v = 0;
      // Repeated keys are not filtered here; Recall returns the first.
      if (ReadNumber(f[1], v) && !f[2].empty() && Printable(f[2], kMaxWarmKey)) list.Answers.emplace_back(f[2], v);
    }
  }
  return list;
}

}  // namespace gfx
