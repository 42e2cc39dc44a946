// Enumerations shared across the component library.
#pragma once

#include <cstdint>

namespace lumo {

// Text flags of the flagged text routines; FXTextFlags is a set of them (bit n = value n).
enum class FXTextFlag { WordWrap, Top, VerticalCenter, Bottom, Left, Center, Right, NoClip, Auto };
using FXTextFlags = std::uint16_t;
constexpr FXTextFlags Flag(FXTextFlag f) { return static_cast<FXTextFlags>(1u << static_cast<unsigned>(f)); }
constexpr bool Has(FXTextFlags s, FXTextFlag f) { return (s & Flag(f)) != 0; }

}  // namespace lumo
