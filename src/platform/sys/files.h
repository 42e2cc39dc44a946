// Small file-system steps several parts of the program share.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

// Makes every missing level of dir for the user alone; false when a level can be neither made nor
// found.
bool MakePrivateFolders(const std::string& dir);
// Writes through a temporary file and a rename, so a reader never sees half a file.
bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode = 0644);
// The size of the first file whose name matches pattern (wildcards * and ? allowed), or -1.
std::int64_t FirstMatchingFileSize(const std::string& pattern);

}  // namespace sys
