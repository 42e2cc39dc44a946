/*
 * Makes folder chains, replaces files through a temporary sibling, and sizes a file found by
 * pattern; the functions share no state.
 */
#include "platform/sys/files.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace sys {

bool MakePrivateFolders(const std::string& dir) {
  // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b".
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      std::string sub = dir.substr(0, i);
      // Existing parents count as success; on failure errno stays set, and the registry store's
      // Modify reads it.
      if (::mkdir(sub.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& content, unsigned mode) {
  // Beside the target, so the rename stays within one filesystem.
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  size_t off = 0;
  while (off < content.size()) {
    ssize_t n = ::write(fd, content.data() + off, content.size() - off);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    off += static_cast<size_t>(n);
  }
  ::close(fd);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::int64_t FirstMatchingFileSize(const std::string& pattern) {
  glob_t g{};
  std::int64_t size = -1;
  // Unsorted, so with several matches which comes first is unspecified; backslashes match
  // literally.
  if (glob(pattern.c_str(), GLOB_NOSORT | GLOB_NOESCAPE, nullptr, &g) == 0 && g.gl_pathc > 0) {
    struct stat st;
    // A symbolic link gives its own size, not its target's.
    if (lstat(g.gl_pathv[0], &st) == 0) size = static_cast<std::int64_t>(st.st_size);
  }
  globfree(&g);
  return size;
}

}  // namespace sys
