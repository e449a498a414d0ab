// SPDX-License-Identifier: GPL-3.0-or-later
// How many of this process's file descriptors are open on the file at path
// (the same device or inode, whatever name it was opened by); 0 when path
// does not exist.
#pragma once

#include <string>

int descriptors_open_on(const std::string& path);
