// SPDX-License-Identifier: GPL-3.0-or-later
/* LD_PRELOAD library: modem lines for pseudo-terminals, backed by a shared
 * file (see modem_shim.h). Answers TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC and
 * TIOCMIWAIT on the shimmed devices; everything else goes to the real ioctl.
 * opendir of /dev and /dev/serial/by-id can be pointed at a test's directories.
 * Only async-signal-safe calls on the ioctl path: the program drops its lines
 * from a signal handler through here. */
#define _GNU_SOURCE
#include "modem_shim.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);

static ioctl_fn real_ioctl;
static struct wq_shim_lines* shared;
static int only_device;  /* WQ_SHIM_DEVICE given */
static int no_line_wait; /* WQ_SHIM_NO_MIWAIT: a driver without TIOCMIWAIT */
static dev_t device_rdev;

__attribute__((constructor)) static void shim_init(void) {
  real_ioctl = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
  const char* path = getenv("WQ_SHIM_LINES");
  if (path == NULL || *path == '\0') return;
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  void* p = mmap(NULL, sizeof(struct wq_shim_lines), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return;
  if (((struct wq_shim_lines*)p)->magic != WQ_SHIM_MAGIC) {
    munmap(p, sizeof(struct wq_shim_lines));
    return;
  }
  no_line_wait = getenv("WQ_SHIM_NO_MIWAIT") != NULL;
  const char* dev = getenv("WQ_SHIM_DEVICE");
  struct stat st;
  if (dev != NULL && *dev != '\0' && stat(dev, &st) == 0) {
    only_device = 1;
    device_rdev = st.st_rdev;
  }
  shared = (struct wq_shim_lines*)p;
}

/* Unix98 pty slaves have majors 136 to 143. */
static int shimmed(int fd) {
  struct stat st;
  if (shared == NULL || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  if (only_device) return st.st_rdev == device_rdev;
  return major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

static int64_t mono_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* Sets the output lines to `want` (DTR and RTS only) and logs a change. */
static void set_outputs(uint32_t want) {
  const int64_t now = mono_ns();
  uint32_t old = wq_shim_load(&shared->lines);
  uint32_t next;
  do {
    next = (old & ~WQ_SHIM_OUTPUTS) | (want & WQ_SHIM_OUTPUTS);
  } while (!__atomic_compare_exchange_n(&shared->lines, &old, next, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
  if (old == next) return;
  const uint32_t i = __atomic_fetch_add(&shared->out_count, 1u, __ATOMIC_SEQ_CST);
  if (i < WQ_SHIM_LOG) {
    shared->out_log[i].mono_ns = now;
    shared->out_log[i].lines = next;
    __atomic_store_n(&shared->out_log[i].written, 1u, __ATOMIC_SEQ_CST);
  }
}

static int fail(int err) {
  errno = err;
  return -1;
}

static int fail_pulled(uint32_t err) {
  __atomic_fetch_add(&shared->failed_count, 1u, __ATOMIC_SEQ_CST);
  const uint32_t delay_ms = wq_shim_load(&shared->fail_delay_ms);
  if (delay_ms != 0) {
    struct timespec ts = {(time_t)(delay_ms / 1000), (long)(delay_ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  return fail((int)err);
}

/* Waits until one of the input lines in mask changes (a signal ends it with EINTR). */
static int wait_change(uint32_t mask) {
  const uint32_t lines_in[4] = {TIOCM_CTS, TIOCM_DSR, TIOCM_RNG, TIOCM_CAR};
  uint32_t start[4];
  for (int i = 0; i < 4; ++i) start[i] = wq_shim_load(&shared->input_changes[i]);
  for (;;) {
    const uint32_t seq = wq_shim_load(&shared->seq);
    const uint32_t err = wq_shim_load(&shared->fail_errno);
    if (err != 0) return fail_pulled(err);
    for (int i = 0; i < 4; ++i)
      if ((mask & lines_in[i]) && wq_shim_load(&shared->input_changes[i]) != start[i]) return 0;
    if (syscall(SYS_futex, &shared->seq, FUTEX_WAIT, seq, (void*)0, (void*)0, 0) != 0 && errno == EINTR)
      return fail(EINTR);
  }
}

DIR* opendir(const char* name) {
  typedef DIR* (*opendir_fn)(const char*);
  static opendir_fn real_opendir;
  if (real_opendir == NULL) real_opendir = (opendir_fn)dlsym(RTLD_NEXT, "opendir");
  if (real_opendir == NULL) return (DIR*)NULL;
  const char* by_id = getenv("WQ_SHIM_BY_ID");
  const char* dev = getenv("WQ_SHIM_DEV_DIR");
  if (by_id != NULL && *by_id != '\0' && strcmp(name, "/dev/serial/by-id") == 0) name = by_id;
  if (dev != NULL && *dev != '\0' && strcmp(name, "/dev") == 0) name = dev;
  return real_opendir(name);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  const int modem =
      request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC || request == TIOCMIWAIT;
  if (!modem || !shimmed(fd)) {
    if (real_ioctl == NULL) return fail(ENOSYS);
    return real_ioctl(fd, request, arg);
  }
  __atomic_fetch_add(&shared->ioctl_count, 1u, __ATOMIC_SEQ_CST);
  const uint32_t err = wq_shim_load(&shared->fail_errno);
  if (err != 0) return fail_pulled(err);
  const uint32_t write_err = wq_shim_load(&shared->write_fail_errno);
  if (write_err != 0 && request != TIOCMGET && request != TIOCMIWAIT) return fail_pulled(write_err);
  if (request == TIOCMIWAIT) return no_line_wait ? fail(EINVAL) : wait_change((uint32_t)(unsigned long)arg);
  int* bits = (int*)arg;
  if (bits == NULL) return fail(EFAULT);
  const uint32_t now = wq_shim_load(&shared->lines);
  switch (request) {
    case TIOCMGET: *bits = (int)now; return 0;
    case TIOCMSET: set_outputs((uint32_t)*bits); return 0;
    case TIOCMBIS: set_outputs(now | (uint32_t)*bits); return 0;
    default: set_outputs(now & ~(uint32_t)*bits); return 0; /* TIOCMBIC */
  }
}
