// SPDX-License-Identifier: GPL-3.0-or-later
// Runs part of a test as an ordinary user, so permission bits count even when
// the suite runs as root (as CI does).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

constexpr uid_t kOrdinaryId = 65534;  // uid and gid of the unprivileged "nobody"
constexpr int kDropFailed = 77;       // exit status of a child that could not drop root

// Runs body in a forked child: as uid and gid 65534 (supplementary groups
// cleared) when running as root, else as the current user. Gives body's
// result as the child's exit status, kDropFailed when root could not be
// dropped, or -1 when the child did not exit normally. The child ends with
// _exit: no destructors run there, so the parent's temporary files stay.
int run_as_ordinary_user(const std::function<int()>& body);

// Makes a path the ordinary user's (when running as root), so its own
// permission bits are the ones that count.
void hand_to_ordinary_user(const std::filesystem::path& path);
