// Basic value types, enumerations and message numbers shared by the user-interface layer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace ui {

// A colour as $00BBGGRR; a value with the top bit set names a system colour.
using TColor = std::uint32_t;

// Both coordinates start at zero, so TPoint{} is the origin, and the defaulted comparison makes
// two points equal when X and Y both match.
struct TPoint {
  int X = 0, Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Right and Bottom lie just outside the rectangle. FromSize(10, 20, 30, 40) gives {10, 20, 40,
// 60}, which contains the point 39, 59 but not 40, 60, so neighbours that share an edge have no
// pixel in common.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  static TRect FromSize(int l, int t, int w, int h) { return {l, t, l + w, t + h}; }
  // Negative when the edges are reversed; nothing here swaps them, so code that needs a size
  // clamps it or asks IsEmpty first.
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  // A rectangle with reversed edges counts as empty too, not just one of zero size.
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  TRect Offset(int dx, int dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
  // Takes the inner edge on each side. When nothing overlaps, the result is the all-zero rectangle
  // and not the crossed edges: {0, 0, 10, 10} with {10, 0, 20, 10} gives Left 10 and Right 10,
  // which is empty, so {0, 0, 0, 0} comes back and the position is lost.
  TRect Intersect(const TRect& o) const {
    TRect r{std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right), std::min(Bottom, o.Bottom)};
    return r.IsEmpty() ? TRect{} : r;
  }
  bool Intersects(const TRect& o) const { return !Intersect(o).IsEmpty(); }
  // An empty operand is left out, since its coordinates would otherwise stretch the result: an
  // all-zero rectangle joined with {50, 50, 60, 60} would start at 0, 0. When both are empty, o
  // comes back as it is.
  TRect Union(const TRect& o) const {
    if (IsEmpty()) return o;
    if (o.IsEmpty()) return *this;
    return {std::min(Left, o.Left), std::min(Top, o.Top), std::max(Right, o.Right), std::max(Bottom, o.Bottom)};
  }
  // Compares the four edges, so two empty rectangles at different places are not equal; use
  // IsEmpty to test for emptiness.
  friend bool operator==(const TRect&, const TRect&) = default;
};

// The order matches the button bits of TShiftState: ssLeft shifted left by the button's value
// gives 8, 16 and 32 for left, right and middle.
enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Shift state as a bit set.
using TShiftState = std::uint32_t;
// Each flag is a bit of its own, so states combine with | and are tested with &: Ctrl with the
// left button down is 4 | 8 = 12.
inline constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32,
                             ssDouble = 64;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

using TAnchors = std::uint32_t;
inline constexpr TAnchors akLeft = 1, akTop = 2, akRight = 4, akBottom = 8;

enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

using TBorderIcons = std::uint32_t;
inline constexpr TBorderIcons biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8;

enum class TPosition {
  poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter, poMainFormCenter,
  poOwnerFormCenter
};

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

using TModalResult = int;
// mrNone is zero, so a result can be tested for being set at all; the type is a plain int, which
// leaves room for values beyond these.
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
                              mrNo = 7, mrClose = 8;

using TCursor = int;
// The default is zero and the named shapes are negative, with gaps in the numbering, so the values
// can't be used as an index or counted through.
inline constexpr TCursor crDefault = 0, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6, crSizeNS = -7,
                         crSizeNWSE = -8, crSizeWE = -9, crHourGlass = -11, crNo = -18, crHandPoint = -21,
                         crSizeAll = -22;

// Control style flags.
using TControlStyle = std::uint32_t;
// These flags share the cs prefix and the integer type with the component states below, and the
// values overlap: csAcceptsControls and csLoading are both 1. The compiler accepts one in place of
// the other, so keep the two sets apart.
inline constexpr TControlStyle csAcceptsControls = 1, csCaptureMouse = 2, csClickEvents = 4, csOpaque = 8,
                               csDoubleClicks = 16, csReplicatable = 32, csPannable = 64, csSetCaption = 128;

// Component state flags.
using TComponentState = std::uint32_t;
inline constexpr TComponentState csLoading = 1, csReading = 2, csWriting = 4, csDestroying = 8, csDesigning = 16;

// Opaque window handle: every windowed control has one once its handle is created.
using HWND = void*;
using HMENU = void*;

// WParam and LParam are signed and as wide as a pointer, so either can carry one. Result starts at
// zero and stands as the answer when no handler sets it.
struct TMessage {
  std::uint32_t Msg = 0;
  std::intptr_t WParam = 0;
  std::intptr_t LParam = 0;
  std::intptr_t Result = 0;
};

// Message numbers keep the values other code may compare against.
inline constexpr std::uint32_t WM_MOVE = 0x0003, WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007,
                               WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A, WM_PAINT = 0x000F, WM_CLOSE = 0x0010,
                               WM_GETMINMAXINFO = 0x0024, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101,
                               WM_CHAR = 0x0102, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113,
                               WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                               WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                               WM_RBUTTONDBLCLK = 0x0206, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208,
                               WM_MBUTTONDBLCLK = 0x0209, WM_MOUSEWHEEL = 0x020A,
                               WM_DWMCOLORIZATIONCOLORCHANGED = 0x0320, WM_USER = 0x0400;
// Offsets from CM_BASE, listed out of numeric order, so check the whole list for a clash before
// adding one. CM_HINTSHOW is 0xB000 + 48 = 0xB030, and CN_KEYDOWN is 0xBC00 + 0x0100 = 0xBD00.
inline constexpr std::uint32_t CM_BASE = 0xB000, CM_ENABLEDCHANGED = CM_BASE + 3, CM_COLORCHANGED = CM_BASE + 4,
                               CM_FONTCHANGED = CM_BASE + 5, CM_VISIBLECHANGED = CM_BASE + 22,
                               CM_MOUSEENTER = CM_BASE + 19, CM_MOUSELEAVE = CM_BASE + 20,
                               CM_TEXTCHANGED = CM_BASE + 18, CM_ENTER = CM_BASE + 28, CM_EXIT = CM_BASE + 29,
                               CM_HINTSHOW = CM_BASE + 48, CM_PARENTCOLORCHANGED = CM_BASE + 9,
                               CN_KEYDOWN = 0xBC00 + WM_KEYDOWN;

// System commands delivered with WM_SYSCOMMAND.
inline constexpr std::uint32_t SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
                               SC_CLOSE = 0xF060, SC_RESTORE = 0xF120, SC_KEYMENU = 0xF100;

// Menu flags of the system menu calls.
inline constexpr std::uint32_t MF_STRING = 0x0, MF_BYCOMMAND = 0x0, MF_UNCHECKED = 0x0, MF_ENABLED = 0x0,
                               MF_GRAYED = 0x1, MF_DISABLED = 0x2, MF_CHECKED = 0x8, MF_BYPOSITION = 0x400,
                               MF_SEPARATOR = 0x800;

// Virtual key codes.
inline constexpr std::uint16_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
                               VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                               VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25,
                               VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D,
                               VK_DELETE = 0x2E, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_F1 = 0x70,
                               VK_F4 = 0x73, VK_F10 = 0x79, VK_APPS = 0x5D, VK_OEM_PLUS = 0xBB, VK_OEM_MINUS = 0xBD;

using TNotifyEvent = std::function<void(class TObject* Sender)>;

}  // namespace ui
