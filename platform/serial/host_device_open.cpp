// SPDX-License-Identifier: GPL-3.0-or-later
// Opening and closing a host device, and the one line that says why one
// cannot be used.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/clock/clock.h"
#include "platform/process/line_guard.h"
#include "platform/serial/device_guard.h"
#include "platform/serial/host_device.h"
#include "platform/serial/host_device_state.h"
#include "platform/settings.h"

namespace {

// Turns a device path into one port's modem lines, and undoes the setup when the last port lets
// go. host_device_lines first looks for an open device with the same node number and shares it;
// otherwise it opens and locks the node, saves its settings, goes raw, drops the outputs, starts
// the watcher and registers the device. The registry holds weak pointers, so the port lines own
// the device and its destructor reverses the setup. Failures become a SettingsError whose text
// host_device_error picks by errno.
void install_once() {
  static bool done = false;
  if (done) return;
  done = true;
  install_wake_signal();
  static const LineGuard::Registration redrive =
      line_guard().add<redrive_host_devices>(GuardEvent::redrive, GuardStage::lines);
}

}  // namespace

std::vector<std::weak_ptr<HostDevice>>& open_host_devices() {
  static std::vector<std::weak_ptr<HostDevice>> open;
  return open;
}

HostDevice::~HostDevice() {
  // The watcher uses both fd and guard, so it has to end before either goes.
  stop_watcher(*this);
  guard.reset();
  if (fd >= 0) {
    int off = kDeviceOutputs;
    if (!lost) ioctl(fd, TIOCMBIC, &off);
    ioctl(fd, TIOCNXCL);
    tcsetattr(fd, TCSANOW, &saved);
    close(fd);
  }
}

// err is a reason code as much as an errno: host_device_lines passes EWOULDBLOCK for a held lock,
// ENOTTY for a path that is no terminal and EINVAL for a driver without modem lines, so that each
// gets its own advice.
std::string host_device_error(const std::string& variable, const std::string& path, int err) {
  const std::string head = variable + "=" + path + ": ";
  switch (err) {
    case ENOENT:
    case EIO:  // a ttyS node with no UART behind it
    case ENXIO:
    case ENODEV:
      return head +
             "no such device; check that the adapter is plugged in and the path is right "
             "(ls /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*)";
    case EACCES:
    case EPERM:
      return head +
             "permission denied; add yourself to the dialout group (sudo adduser $USER dialout) "
             "and log in again";
    case EBUSY: return head + "device busy (another program has it open); close that program or choose another device";
    case EWOULDBLOCK:
      return head +
             "device in use (another Wavequiver or another program holds its lock); close that program "
             "or choose another device";
    case ENOTTY: return head + "not a serial device; give a serial device such as /dev/ttyUSB0, or sim or none";
    case EINVAL:
      return head + "the device has no modem control lines; give a serial adapter with DTR and DCD, or sim or none";
    default: return head + "cannot open: " + std::strerror(err) + "; choose another device, or sim or none";
  }
}

std::unique_ptr<ModemLines> host_device_lines(const std::string& variable, const std::string& path,
                                              const Clock& clock) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw SettingsError{host_device_error(variable, path, errno)};
  if (!S_ISCHR(st.st_mode)) throw SettingsError{host_device_error(variable, path, ENOTTY)};
  auto& open_devices = open_host_devices();
  // stat follows links, so a by-id link and the ttyUSB0 it points to give the same rdev and meet
  // here. Opening the node a second time would run into our own lock.
  for (auto& weak : open_devices) {
    if (auto d = weak.lock(); d && d->rdev == st.st_rdev) {
      d->variables += ", " + variable;
      return host_device_port_lines(d);
    }
  }
  std::erase_if(open_devices, [](const std::weak_ptr<HostDevice>& w) { return w.expired(); });

  install_once();
  auto fail = [&](int err) -> SettingsError { return SettingsError{host_device_error(variable, path, err)}; };
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  // Exclusive use that binds root too: the advisory lock, taken before
  // anything about the device is changed, so a second Wavequiver on the same
  // rig stops without touching the lines of the first.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd);
    throw fail(EWOULDBLOCK);
  }
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    // EINVAL becomes ENOTTY because host_device_error would otherwise blame missing modem lines,
    // not a node that is no terminal.
    const int err = errno == EINVAL ? ENOTTY : errno;
    close(fd);
    throw fail(err);
  }
  // From here the device's destructor puts the settings back and closes
  // (which lets the lock go). A second program opening the device gets EBUSY
  // (root excepted).
  auto d = std::make_shared<HostDevice>(0);
  d->fd = fd;
  d->saved = saved;
  d->path = path;
  d->variables = variable;
  d->rdev = st.st_rdev;
  d->clock = &clock;
  d->real_clock = clock.kind() == ClockKind::real;
  ioctl(fd, TIOCEXCL);
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  termios raw = saved;
  cfmakeraw(&raw);
  raw.c_cflag |= HUPCL | CLOCAL | CREAD;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) throw fail(errno);

  int bits = 0;
  // These levels seed the history below. An unsupported call, ENOTTY say, is passed on as EINVAL
  // to get the message about modem lines.
  if (ioctl(fd, TIOCMGET, &bits) != 0) throw fail(unsupported_errno(errno) ? EINVAL : errno);
  d->guard = std::make_unique<DeviceGuard>(fd, saved);
  int off = kDeviceOutputs;
  if (ioctl(fd, TIOCMBIC, &off) != 0) throw fail(unsupported_errno(errno) ? EINVAL : errno);
  d->driven = 0;

  // With the clock at 5 s and monotonic time at 105 s this is -100 s, so a change the watcher
  // stamps at 107 s lands at 7 s.
  d->offset_ns = clock.now_ns() - monotonic_ns();
  d->history = InputLinesHistory(msr_from_tiocm(bits));
  // Comes after the fields above because the watcher reads fd, real_clock and offset_ns without a
  // lock.
  start_watcher(*d);
  open_devices.push_back(d);
  return host_device_port_lines(d);
}
