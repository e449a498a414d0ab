// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/port_list.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

#include "platform/serial/host_device.h"

namespace {

// Finds the serial devices of this machine and says in one line each what state they are in.
// list_serial_devices walks the by-id directory first and the plain device nodes second, skipping
// nodes already met by device number. Each candidate goes through probe, which opens it briefly,
// reads its input lines and leaves either their levels or an errno in the entry. On a permission
// error the entry also gets owner, group, mode and the result of access_advice, which
// describe_serial_device later turns into text.
bool denied(int err) { return err == EACCES || err == EPERM; }

// The lookup can return 0 and still find nothing, so found is tested too; an id without an account
// is shown as its number. The name lies in buf and is copied out by the return.
std::string user_name(uid_t uid) {
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

std::string group_name(gid_t gid) {
  group gr{};
  group* found = nullptr;
  char buf[4096];
  if (getgrgid_r(gid, &gr, buf, sizeof buf, &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

// Every group this process is in, its effective one first.
std::vector<gid_t> my_groups() {
  // getgroups need not include the effective group, so it is put in by hand. A duplicate does no
  // harm, as the list is only searched for membership.
  std::vector<gid_t> groups{getegid()};
  const int n = getgroups(0, nullptr);
  if (n > 0) {
    std::vector<gid_t> more(static_cast<size_t>(n));
    const int got = getgroups(n, more.data());
    if (got > 0) groups.insert(groups.end(), more.begin(), more.begin() + got);
  }
  return groups;
}

// Who the device `name` in dir_fd belongs to, and what would let us open it.
void note_owner(int dir_fd, const char* name, SerialDeviceEntry& entry) {
  struct stat st {};
  // With flags 0 a link is followed, so owner and mode are the device's, not the link's.
  if (fstatat(dir_fd, name, &st, 0) != 0) return;
  entry.owner = user_name(st.st_uid);
  entry.group = group_name(st.st_gid);
  entry.mode = st.st_mode & 07777;
  entry.advice = access_advice(st.st_mode, st.st_uid, st.st_gid, geteuid(), my_groups());
}

// Opens the device `name` in the directory dir_fd (a by-id link is followed
// from where it lies) and reads its input lines.
SerialDeviceEntry probe(int dir_fd, const char* name, SerialDeviceEntry entry) {
  const int fd = openat(dir_fd, name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because the lookups in note_owner can overwrite errno.
    entry.error = errno;
    if (denied(entry.error)) note_owner(dir_fd, name, entry);
    return entry;
  }
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) == 0) {
    entry.msr = msr_from_tiocm(bits);
  } else {
    entry.error = errno;
  }
  int outputs = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIC, &outputs);  // opening raised them
  close(fd);
  return entry;
}

std::vector<std::string> names_in(DIR* dir) {
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  return names;
}

// A ttyS node that the kernel lists with port type 0 has no UART behind it.
bool no_uart(const SerialDeviceRoots& roots, const std::string& name) {
  std::ifstream type(roots.sys_tty + "/" + name + "/type");
  int port_type = -1;
  // A missing or unreadable type file gives false: only a 0 actually read counts as no UART.
  return type >> port_type && port_type == 0;
}

}  // namespace

// Orders by the text before the first digit, then by length, so that ttyS2 comes before ttyS10,
// which plain string order would reverse.
bool serial_node_before(const std::string& a, const std::string& b) {
  const size_t da = a.find_first_of("0123456789");
  const size_t db = b.find_first_of("0123456789");
  if (a.substr(0, da) != b.substr(0, db)) return a < b;
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// At least one digit and nothing else may follow the prefix: ttyS0 passes, while ttyS and ttySAC0
// do not.
bool is_serial_node_name(std::string_view name) {
  for (std::string_view prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        name.substr(prefix.size()).find_first_not_of("0123456789") == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Read and write must both be granted by the one class that applies. With mode 0660 a user outside
// the group gets join_group; with 0640 joining would give no write access, so the answer is
// owner_only. With 0606 a group member also gets owner_only, although others may open the device,
// because the kernel stops at the group's bits.
AccessAdvice access_advice(mode_t mode, uid_t owner, gid_t group, uid_t user, const std::vector<gid_t>& groups) {
  constexpr mode_t kOwnerRw = S_IRUSR | S_IWUSR, kGroupRw = S_IRGRP | S_IWGRP, kOtherRw = S_IROTH | S_IWOTH;
  // The kernel looks at one class only: the owner's bits, else the group's, else the others'.
  if (user == 0) return AccessAdvice::none;
  if (user == owner) return (mode & kOwnerRw) == kOwnerRw ? AccessAdvice::none : AccessAdvice::owner_only;
  const bool member = std::find(groups.begin(), groups.end(), group) != groups.end();
  const bool group_rw = (mode & kGroupRw) == kGroupRw;
  if (member) return group_rw ? AccessAdvice::none : AccessAdvice::owner_only;
  if ((mode & kOtherRw) == kOtherRw) return AccessAdvice::none;
  return group_rw ? AccessAdvice::join_group : AccessAdvice::owner_only;
}

SerialDeviceList list_serial_devices(const SerialDeviceRoots& roots) {
  SerialDeviceList list;
  std::set<dev_t> seen;  // device nodes already listed under a by-id name
  const std::string& by_id_dir = roots.by_id;
  const std::string& dev_dir = roots.dev;

  if (DIR* by_id = opendir(by_id_dir.c_str())) {
    std::vector<std::string> names = names_in(by_id);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      SerialDeviceEntry entry;
      entry.path = by_id_dir + "/" + name;
      char link[4096];
      // readlinkat adds no terminating zero, so the string below is built from the returned
      // length.
      const ssize_t n = readlinkat(dirfd(by_id), name.c_str(), link, sizeof link - 1);
      if (n > 0) {
        // A relative target counts from the link's directory: ../../ttyUSB0 in /dev/serial/by-id
        // becomes /dev/ttyUSB0.
        const std::filesystem::path target(std::string(link, static_cast<size_t>(n)));
        entry.target =
            (target.is_absolute() ? target : std::filesystem::path(by_id_dir) / target).lexically_normal().string();
      }
      struct stat st {};
      // Noted before the probe and whatever its result, so a busy or refused device is not listed
      // again under its plain name. A dangling link adds nothing here but is still listed with its
      // error.
      if (fstatat(dirfd(by_id), name.c_str(), &st, 0) == 0 && S_ISCHR(st.st_mode)) seen.insert(st.st_rdev);
      list.devices.push_back(probe(dirfd(by_id), name.c_str(), entry));
    }
    closedir(by_id);
  }

  if (DIR* dev = opendir(dev_dir.c_str())) {
    std::vector<std::string> names = names_in(dev);
    std::erase_if(names, [](const std::string& n) { return !is_serial_node_name(n); });
    std::sort(names.begin(), names.end(), serial_node_before);
    for (const std::string& name : names) {
      struct stat st {};
      if (fstatat(dirfd(dev), name.c_str(), &st, 0) != 0 || !S_ISCHR(st.st_mode)) continue;
      if (seen.contains(st.st_rdev)) continue;
      SerialDeviceEntry node;
      node.path = dev_dir + "/" + name;
      const SerialDeviceEntry entry = probe(dirfd(dev), name.c_str(), node);
      // A device that is there but cannot be used now is worth naming; a
      // ttyS node that does not answer, or that the kernel says has no UART,
      // is none.
      const bool refused = denied(entry.error) && !(name.starts_with("ttyS") && no_uart(roots, name));
      // A ttyS node failing with EIO or ENOTTY is dropped here, whereas a by-id entry is kept with
      // any error. A refused ttyS node stays unless its type reads 0, as it could not be opened to
      // find out.
      if (entry.error == 0 || entry.error == EBUSY || refused) list.devices.push_back(entry);
    }
    closedir(dev);
  }
  return list;
}

std::string describe_serial_device(const SerialDeviceEntry& entry) {
  std::string line = entry.path;
  if (!entry.target.empty()) line += " -> " + entry.target;
  line += "  ";
  switch (entry.error) {
    case 0: {
      const std::pair<uint8_t, const char*> lines[] = {
          {MSR_DCD, "DCD"}, {MSR_CTS, "CTS"}, {MSR_DSR, "DSR"}, {MSR_RI, "RI"}};
      for (const auto& [bit, name] : lines) {
        if (bit != MSR_DCD) line += "  ";
        line += std::string(name) + ((entry.msr & bit) ? " on" : " off");
      }
      return line;
    }
    case EACCES:
    case EPERM: {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(entry.mode));
      line += "permission denied (owner " + entry.owner + ", group " + entry.group + ", mode " + mode + ")";
      switch (entry.advice) {
        case AccessAdvice::join_group:
          return line + ": join the " + entry.group + " group (sudo adduser $USER " + entry.group +
                 ") and log in again";
        case AccessAdvice::owner_only:
          return line + ": only " + entry.owner + " can open it; joining a group would not help";
        // Reached when the mode bits alone would have allowed the open, as they do for user 0.
        case AccessAdvice::none: return line + " though its mode lets you in: something else refuses it";
      }
      return line;
    }
    case EBUSY: return line + "busy (another program has it open)";
    // These come from TIOCMGET on a node that did open but whose driver does not offer the call.
    case ENOTTY:
    case EINVAL: return line + "no modem control lines";
    default: return line + "cannot be used: " + std::strerror(entry.error);
  }
}
