// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/open_descriptors.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

// Takes the path's device and inode, then compares them with those of each descriptor listed in
// /proc/self/fd; gives -1 when that listing cannot be opened.
int descriptors_open_on(const std::string& path) {
  struct stat want {};
  if (stat(path.c_str(), &want) != 0) return 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  const int own = dirfd(dir);
  int n = 0;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    struct stat st {};
    // The listing's own descriptor is not the caller's.
    if (fd == own || fstat(fd, &st) != 0) continue;
    if (st.st_dev == want.st_dev && st.st_ino == want.st_ino) ++n;
  }
  closedir(dir);
  return n;
}
