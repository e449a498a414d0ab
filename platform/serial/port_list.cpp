// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/serial/port_list.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>

#include "platform/serial/host_device.h"

namespace {

// Builds the list in two passes that share one probe. list_serial_devices first walks the by-id
// links and remembers the device number of each character device they lead to, then walks /dev and
// skips nodes whose number is already in that set, so the by-id pass has to run first. Each probe
// leaves either input levels or an errno in its entry, and describe_serial_device later words
// whichever it finds.
constexpr const char* kByIdDir = "/dev/serial/by-id";
constexpr const char* kDevDir = "/dev";

// Opens the device `name` in the directory dir_fd (a by-id link is followed
// from where it lies) and reads its input lines.
SerialDeviceEntry probe(int dir_fd, const char* name, SerialDeviceEntry entry) {
  // O_NONBLOCK keeps the open from waiting for carrier on a port with nothing connected.
  const int fd = openat(dir_fd, name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    entry.error = errno;
    return entry;
  }
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) == 0) {
    entry.msr = msr_from_tiocm(bits);
  } else {
    // Saved at once, since the ioctl below may overwrite errno; msr keeps its 0.
    entry.error = errno;
  }
  int outputs = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIC, &outputs);  // opening raised them
  close(fd);
  return entry;
}

// Copies the names out so that the caller can sort them; skipping a leading dot also drops "." and
// "..".
std::vector<std::string> names_in(DIR* dir) {
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  return names;
}

}  // namespace

// With equal text before the first digit, the shorter name has the smaller number: ttyS2 (5
// characters) sorts before ttyS10 (6), which a plain string compare would reverse.
bool serial_node_before(const std::string& a, const std::string& b) {
  const size_t da = a.find_first_of("0123456789");
  const size_t db = b.find_first_of("0123456789");
  if (a.substr(0, da) != b.substr(0, db)) return a < b;
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool is_serial_node_name(std::string_view name) {
  for (std::string_view prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
    // The size test demands at least one digit, so a bare "ttyS" is refused.
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        name.substr(prefix.size()).find_first_not_of("0123456789") == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

SerialDeviceList list_serial_devices() {
  SerialDeviceList list;
  std::set<dev_t> seen;  // device nodes already listed under a by-id name

  if (DIR* by_id = opendir(kByIdDir)) {
    std::vector<std::string> names = names_in(by_id);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      SerialDeviceEntry entry;
      entry.path = std::string(kByIdDir) + "/" + name;
      char link[4096];
      // readlinkat adds no terminating zero, so the string below is built from the returned
      // length.
      const ssize_t n = readlinkat(dirfd(by_id), name.c_str(), link, sizeof link - 1);
      if (n > 0) {
        const std::filesystem::path target(std::string(link, static_cast<size_t>(n)));
        // A relative link counts from the by-id directory: ../../ttyUSB0 becomes /dev/ttyUSB0.
        entry.target =
            (target.is_absolute() ? target : std::filesystem::path(kByIdDir) / target).lexically_normal().string();
      }
      struct stat st {};
      // Flag 0 follows the link, so st_rdev is that of the node itself. It is recorded whatever
      // the probe finds, so a busy adapter is not listed again from /dev.
      if (fstatat(dirfd(by_id), name.c_str(), &st, 0) == 0 && S_ISCHR(st.st_mode)) seen.insert(st.st_rdev);
      list.devices.push_back(probe(dirfd(by_id), name.c_str(), entry));
    }
    closedir(by_id);
  }

  if (DIR* dev = opendir(kDevDir)) {
    std::vector<std::string> names = names_in(dev);
    std::erase_if(names, [](const std::string& n) { return !is_serial_node_name(n); });
    std::sort(names.begin(), names.end(), serial_node_before);
    for (const std::string& name : names) {
      struct stat st {};
      if (fstatat(dirfd(dev), name.c_str(), &st, 0) != 0 || !S_ISCHR(st.st_mode)) continue;
      if (seen.contains(st.st_rdev)) continue;
      SerialDeviceEntry entry = probe(dirfd(dev), name.c_str(), {std::string(kDevDir) + "/" + name, {}, 0, 0});
      const bool denied = entry.error == EACCES || entry.error == EPERM;
      const bool busy = entry.error == EBUSY;
      // An adapter that is there but cannot be used now is still worth naming;
      // a ttyS node that does not answer has no UART behind it.
      const bool adapter = !name.starts_with("ttyS");
      // With EACCES, ttyUSB0 is listed but ttyS0 only adds to not_permitted; with EBUSY both are
      // listed; with EIO neither is.
      if (entry.error == 0 || (adapter && (denied || busy)) || (!adapter && busy)) {
        list.devices.push_back(entry);
      } else if (denied) {
        ++list.not_permitted;
      }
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
        // DCD comes first in the table, so it alone gets no gap before it.
        if (bit != MSR_DCD) line += "  ";
        line += std::string(name) + ((entry.msr & bit) ? " on" : " off");
      }
      return line;
    }
    case EACCES:
    case EPERM: return line + "permission denied (join the dialout group)";
    case EBUSY: return line + "busy (another program has it open)";
    case ENOTTY:
    case EINVAL: return line + "no modem control lines";
    default: return line + "cannot be used: " + std::strerror(entry.error);
  }
}
