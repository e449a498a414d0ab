// SPDX-License-Identifier: GPL-3.0-or-later
/* Modem lines for a pseudo-terminal, for tests and benchmarks.
 *
 * A Linux pty has no modem lines: TIOCMGET and TIOCMBIS fail on it. The
 * LD_PRELOAD library built from modem_shim.c answers the modem-line ioctls of
 * a pty from a small shared file instead, so that a test (another process, or
 * the same one through the file) can drive DCD, CTS, DSR and RI and watch DTR
 * and RTS. open() is untouched; every other ioctl goes to the kernel.
 *
 *   WQ_SHIM_LINES   path of the shared file (created by the test, sized
 *                   sizeof(struct wq_shim_lines), magic set)
 *   WQ_SHIM_DEVICE  optional: only this device gets the lines; without it,
 *                   every pty slave does
 *   WQ_SHIM_NO_MIWAIT  set: TIOCMIWAIT fails with EINVAL, as on a driver
 *                   that does not offer it
 *   WQ_SHIM_BY_ID   optional: a directory opendir() gives in place of
 *                   /dev/serial/by-id, so a test can put a named link to its
 *                   pty where the program looks for adapters
 *   WQ_SHIM_DEV_DIR optional: a directory opendir() gives in place of /dev,
 *                   so a listing of serial nodes sees the test's links and
 *                   never opens a real device
 *
 * Every field is read and written with atomic operations (the helpers below);
 * the futex on seq wakes a TIOCMIWAIT waiter in any process.
 */
#ifndef WQ_MODEM_SHIM_H
#define WQ_MODEM_SHIM_H

#include <linux/futex.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#define WQ_SHIM_MAGIC 0x4d534851u /* "QHSM" */
#define WQ_SHIM_LOG 8192

/* Lines the program drives, and lines the far side drives (TIOCM_* bits). */
#define WQ_SHIM_OUTPUTS (TIOCM_DTR | TIOCM_RTS)
#define WQ_SHIM_INPUTS (TIOCM_CAR | TIOCM_CTS | TIOCM_DSR | TIOCM_RNG)

struct wq_shim_change {
  int64_t mono_ns;  /* CLOCK_MONOTONIC when the ioctl changed the outputs */
  uint32_t lines;   /* every line after the change */
  uint32_t written; /* 1 once the entry is complete */
};

struct wq_shim_lines {
  uint32_t magic;
  uint32_t lines;            /* TIOCM_* levels, outputs and inputs */
  uint32_t fail_errno;       /* non-zero: every modem ioctl fails with it (a pulled adapter) */
  uint32_t seq;              /* bumped at every input change or failure; the futex word */
  uint32_t input_changes[4]; /* per input line (CTS, DSR, RNG, CAR): changes so far */
  uint32_t out_count;        /* output changes logged (may exceed WQ_SHIM_LOG; the log keeps the first) */
  uint32_t ioctl_count;      /* modem ioctls answered */
  uint32_t
      failed_count; /* of them, failed with fail_errno or write_fail_errno (a waiter woken by the failure included) */
  uint32_t write_fail_errno; /* non-zero: the ioctls that set lines fail with it, reads still answer */
  uint32_t fail_delay_ms;    /* a failing ioctl returns this long after it is counted (a slow driver) */
  struct wq_shim_change out_log[WQ_SHIM_LOG];
};

static inline uint32_t wq_shim_load(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
static inline void wq_shim_store(uint32_t* p, uint32_t v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }

static inline void wq_shim_wake(struct wq_shim_lines* s) {
  __atomic_fetch_add(&s->seq, 1u, __ATOMIC_SEQ_CST);
  syscall(SYS_futex, &s->seq, FUTEX_WAKE, 0x7fffffff, (void*)0, (void*)0, 0);
}

/* Index into input_changes of one input line. */
static inline int wq_shim_input_index(uint32_t line) {
  return line == TIOCM_CTS ? 0 : line == TIOCM_DSR ? 1 : line == TIOCM_RNG ? 2 : 3;
}

/* The far side: raises `set` and drops `clear` (input lines only). */
static inline void wq_shim_set_inputs(struct wq_shim_lines* s, uint32_t set, uint32_t clear) {
  const uint32_t lines_in[4] = {TIOCM_CTS, TIOCM_DSR, TIOCM_RNG, TIOCM_CAR};
  uint32_t old = wq_shim_load(&s->lines);
  uint32_t next;
  do {
    next = (old | (set & WQ_SHIM_INPUTS)) & ~(clear & WQ_SHIM_INPUTS);
  } while (!__atomic_compare_exchange_n(&s->lines, &old, next, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
  for (int i = 0; i < 4; ++i)
    if ((old ^ next) & lines_in[i]) __atomic_fetch_add(&s->input_changes[i], 1u, __ATOMIC_SEQ_CST);
  if (old != next) wq_shim_wake(s);
}

/* Pulls the adapter (err = EIO, ENXIO ...) or plugs it back (err = 0). */
static inline void wq_shim_fail(struct wq_shim_lines* s, uint32_t err) {
  wq_shim_store(&s->fail_errno, err);
  wq_shim_wake(s);
}

#endif
