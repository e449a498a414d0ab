// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

// Gives a test a fresh directory as its working directory, so relative file names land there, and
// on destruction returns to the previous one and removes the tree. The working directory belongs
// to the whole process, so nested instances must end in reverse order.
ScopedTempDir::ScopedTempDir() : previous_(fs::current_path()) {
  std::string pattern = (fs::temp_directory_path() / "wq-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  fs::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  // Errors are collected here and ignored, since a destructor must not throw.
  std::error_code ec;
  fs::current_path(previous_, ec);
  // Give back any permissions a test took away, so everything can be removed.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // A directory gets its permissions back before increment descends into it.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); it.increment(ec)) {
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

// Sorted, because directory order is unspecified.
std::vector<std::string> ScopedTempDir::entries() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as an empty string.
std::string read_file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool running_as_root() { return ::geteuid() == 0; }
