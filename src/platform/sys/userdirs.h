// The user's folders as the desktop names them: the XDG base folders and the user folders of
// user-dirs.dirs (documents, pictures, ...), with their defaults when they are not set.
#pragma once

#include <string>

namespace sys {

std::string HomeFolder();
// $XDG_CONFIG_HOME, else ~/.config; $XDG_DATA_HOME, else ~/.local/share.
std::string ConfigHome();
std::string DataHome();
// $XDG_CACHE_HOME, else ~/.cache.
std::string CacheHome();
// A user folder by its user-dirs.dirs name ("DOCUMENTS", "PICTURES", "DOWNLOAD", ...): the value
// in $XDG_CONFIG_HOME/user-dirs.dirs with $HOME expanded, else ~/Name (as the desktop would make it:
// Documents, Pictures, Downloads ...), else the home folder itself for DESKTOP.
std::string UserFolder(const std::string& name);

}  // namespace sys
