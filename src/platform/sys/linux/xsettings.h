// The XSETTINGS format: the desktop's settings that an X11 settings manager (GNOME's, Xfce's,
// MATE's) publishes as a property of its selection owner window ("Net/IconThemeName" and so on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace sys {

// The string settings of an _XSETTINGS_SETTINGS property; integers and colours are passed over.
// The bytes come from another program: anything malformed ends the reading with what was whole.
std::map<std::string, std::string> ParseXSettingsStrings(const std::uint8_t* data, std::size_t size);

}  // namespace sys
