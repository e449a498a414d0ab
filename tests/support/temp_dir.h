// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh temporary directory made the current directory for the life of the
// object; the old current directory comes back and the directory is removed
// (with everything in it) at the end. Files the program reads and writes by
// bare name land here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Names of the entries in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Whole contents of a file as bytes; empty when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& file);
void write_file_bytes(const std::filesystem::path& file, const std::string& bytes);
// Root reads and writes through any permission bits.
bool running_as_root();
