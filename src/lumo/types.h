// Enumerations shared across the component library.
#pragma once

#include <cstdint>

namespace lumo {

// Text flags of the flagged text routines; FXTextFlags is a set of them (bit n = value n).
// EndEllipsis: a single line too long for its box ends in an ellipsis.
enum class FXTextFlag { WordWrap, Top, VerticalCenter, Bottom, Left, Center, Right, NoClip, Auto, EndEllipsis };
using FXTextFlags = std::uint16_t;
constexpr FXTextFlags Flag(FXTextFlag f) { return static_cast<FXTextFlags>(1u << static_cast<unsigned>(f)); }
constexpr bool Has(FXTextFlags s, FXTextFlag f) { return (s & Flag(f)) != 0; }

enum class FXOrientation { Horizontal, Vertical };
enum class FXLayout { Beginning, Center, Ending };
// Where an icon goes relative to its text.
enum class FXDrawLayout { Left, Top, Right, Bottom };
enum class FXButtonKind { Normal, Accent, Toggle, Dropdown, Link, Flat };
enum class FXDetailType { None, Underline, Outline };
// Which colour of a set fills a panel.
enum class FXBackgroundColor { Background, Content };
enum class FXIconType { Image = 0, BitMap = 1, ImageList = 2, SegoeIcon = 3 };
enum class FXBlurVersion { WallpaperBlurred, Wallpaper, Screenshot, None };
enum class FXGlassRefreshMode { Automatic, Manual, Timer };
enum class FXAnimateSelection { Instant, Opacity, Linear, Square };
// The kind of change a form's theme-change event reports.
enum class FXThemeType { Redraw = 0, Colorization = 1, AppTheme = 2 };
enum class FXDarkSetting { Auto = 0, ForceDark = 1, ForceLight = 2 };
// A control's interaction state.
enum class FXControlState { None = 0, Hover = 1, Press = 2 };
// Keys a control keeps from focus navigation; FXFocusFlags is a set of them.
enum class FXFocusFlag { CatchTab = 0, CatchLeft = 1, CatchUp = 2, CatchRight = 3, CatchDown = 4 };
using FXFocusFlags = std::uint8_t;
constexpr FXFocusFlags Flag(FXFocusFlag f) { return static_cast<FXFocusFlags>(1u << static_cast<unsigned>(f)); }
constexpr bool Has(FXFocusFlags s, FXFocusFlag f) { return (s & Flag(f)) != 0; }

}  // namespace lumo
