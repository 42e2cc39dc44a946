// Small file-system steps several parts of the program share.
#pragma once

#include <sys/types.h>

#include <string>

namespace sys {

// Makes every missing level of dir for the user alone; false when a level can be neither made nor
// found.
bool MakePrivateFolders(const std::string& dir);
// Writes through a temporary file and a rename, so a reader never sees half a file.
bool WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode = 0644);

}  // namespace sys
