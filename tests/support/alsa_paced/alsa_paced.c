// SPDX-License-Identifier: GPL-3.0-or-later
// A sound device for the tests, as an ALSA plugin: it keeps the pace of a
// real card (its hardware pointer moves with the monotonic clock) and plays
// into a raw file or captures from one, 16-bit mono at one rate. ALSA's own
// file and null plugins move no time at all, so a program over them would
// render or capture as fast as the processor goes.
//
// Loaded through a private configuration (tests/support/private_alsa.h):
//
//   pcm_type.wq_paced { lib "/path/libwq_alsa_paced.so" }
//   pcm.NAME { type wq_paced
//              file "out.raw"        # what is played, appended as raw s16
//              infile "in.raw"       # what is captured, raw s16; silence after its end
//              rate 48000            # the one rate offered
//              direction "playback"  # or "capture"; both when left out
//              fail_after_ms 500 }   # the device goes away this long after its first start
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  snd_pcm_ioplug_t io;
  int fd;     // the file played into or captured from; -1: none
  int timer;  // wakes the poll every 2 ms
  unsigned rate;
  long fail_after_ms;  // < 0: never
  int64_t first_start_ns;  // -1: not started yet
  int64_t start_ns;
  int64_t frames_due;         // frames the clock has moved since start
  snd_pcm_uframes_t hw_frames;  // frames the pointer has moved since start
  int running;
  int gone;
} Paced;

static int64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int check_gone(Paced* p) {
  if (!p->gone && p->fail_after_ms >= 0 && p->first_start_ns >= 0 &&
      now_ns() - p->first_start_ns >= (int64_t)p->fail_after_ms * 1000000) {
    p->gone = 1;
  }
  return p->gone;
}

static int paced_start(snd_pcm_ioplug_t* io) {
  Paced* p = io->private_data;
  if (check_gone(p)) return -ENODEV;
  p->start_ns = now_ns();
  if (p->first_start_ns < 0) p->first_start_ns = p->start_ns;
  p->frames_due = 0;
  p->hw_frames = 0;
  p->running = 1;
  return 0;
}

static int paced_stop(snd_pcm_ioplug_t* io) {
  Paced* p = io->private_data;
  p->running = 0;
  return 0;
}

static int paced_prepare(snd_pcm_ioplug_t* io) {
  Paced* p = io->private_data;
  p->hw_frames = 0;
  p->running = 0;
  return check_gone(p) ? -ENODEV : 0;
}

// The pointer moves as far as the clock says, but never past what was
// written (playback) or what was read (capture): a late program loses that
// time, as it would lose samples on a card, and the file keeps no gap.
static snd_pcm_sframes_t paced_pointer(snd_pcm_ioplug_t* io) {
  Paced* p = io->private_data;
  if (check_gone(p)) return -ENODEV;
  if (p->running) {
    const int64_t due = (now_ns() - p->start_ns) * (int64_t)p->rate / 1000000000;
    snd_pcm_uframes_t step = (snd_pcm_uframes_t)(due - p->frames_due);
    p->frames_due = due;
    const snd_pcm_uframes_t limit = io->stream == SND_PCM_STREAM_PLAYBACK
                                        ? io->appl_ptr - io->hw_ptr
                                        : io->buffer_size - (io->hw_ptr - io->appl_ptr);
    if (step > limit) step = limit;
    p->hw_frames += step;
  }
  return (snd_pcm_sframes_t)(p->hw_frames % io->buffer_size);
}

static snd_pcm_sframes_t paced_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                        snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  Paced* p = io->private_data;
  char* buf = (char*)areas->addr + (areas->first + areas->step * offset) / 8;
  const size_t bytes = size * 2;
  if (io->stream == SND_PCM_STREAM_PLAYBACK) {
    size_t done = 0;
    while (p->fd >= 0 && done < bytes) {
      const ssize_t n = write(p->fd, buf + done, bytes - done);
      if (n <= 0) break;
      done += (size_t)n;
    }
  } else {
    size_t done = 0;
    while (p->fd >= 0 && done < bytes) {
      const ssize_t n = read(p->fd, buf + done, bytes - done);
      if (n <= 0) break;
      done += (size_t)n;
    }
    memset(buf + done, 0, bytes - done);
  }
  return (snd_pcm_sframes_t)size;
}

static int paced_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
  Paced* p = io->private_data;
  *revents = 0;
  if (nfds < 1) return 0;
  if (check_gone(p)) {
    *revents = POLLERR | POLLHUP;
    return 0;
  }
  if (pfd[0].revents & POLLIN) {
    uint64_t ticks;
    if (read(p->timer, &ticks, sizeof ticks) < 0) ticks = 0;
    *revents = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
  }
  return 0;
}

static int paced_close(snd_pcm_ioplug_t* io) {
  Paced* p = io->private_data;
  if (p->fd >= 0) close(p->fd);
  if (p->timer >= 0) close(p->timer);
  free(p);
  return 0;
}

static const snd_pcm_ioplug_callback_t paced_callbacks = {
    .start = paced_start,
    .stop = paced_stop,
    .pointer = paced_pointer,
    .transfer = paced_transfer,
    .close = paced_close,
    .prepare = paced_prepare,
    .poll_revents = paced_poll_revents,
};

static int set_constraints(Paced* p) {
  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
  static const unsigned int format[] = {SND_PCM_FORMAT_S16_LE};
  int err;
  if ((err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0) return err;
  if ((err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_FORMAT, 1, format)) < 0) return err;
  if ((err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) < 0) return err;
  if ((err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_RATE, p->rate, p->rate)) < 0) return err;
  if ((err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64 * 2, 16384 * 2)) < 0)
    return err;
  if ((err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) return err;
  return snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 256 * 2, 65536 * 2);
}

SND_PCM_PLUGIN_DEFINE_FUNC(wq_paced) {
  (void)root;
  const char* file = NULL;
  const char* infile = NULL;
  const char* direction = NULL;
  long rate = 48000;
  long fail_after_ms = -1;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
    if (!strcmp(id, "file")) {
      if (snd_config_get_string(n, &file) < 0) return -EINVAL;
    } else if (!strcmp(id, "infile")) {
      if (snd_config_get_string(n, &infile) < 0) return -EINVAL;
    } else if (!strcmp(id, "direction")) {
      if (snd_config_get_string(n, &direction) < 0) return -EINVAL;
    } else if (!strcmp(id, "rate")) {
      if (snd_config_get_integer(n, &rate) < 0 || rate <= 0) return -EINVAL;
    } else if (!strcmp(id, "fail_after_ms")) {
      if (snd_config_get_integer(n, &fail_after_ms) < 0) return -EINVAL;
    } else {
      SNDERR("unknown field %s", id);
      return -EINVAL;
    }
  }
  if (direction) {
    const int playback = !strcmp(direction, "playback");
    if (playback != (stream == SND_PCM_STREAM_PLAYBACK)) return -ENOENT;
  }

  Paced* p = calloc(1, sizeof *p);
  if (!p) return -ENOMEM;
  p->rate = (unsigned)rate;
  p->fail_after_ms = fail_after_ms;
  p->first_start_ns = -1;
  p->fd = -1;
  const char* path = stream == SND_PCM_STREAM_PLAYBACK ? file : infile;
  if (path) {
    p->fd = stream == SND_PCM_STREAM_PLAYBACK ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                                               : open(path, O_RDONLY | O_CLOEXEC);
    if (p->fd < 0) {
      const int err = -errno;
      free(p);
      return err;
    }
  }
  p->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  const struct itimerspec every = {{0, 2000000}, {0, 2000000}};
  if (p->timer < 0 || timerfd_settime(p->timer, 0, &every, NULL) < 0) {
    if (p->fd >= 0) close(p->fd);
    if (p->timer >= 0) close(p->timer);
    free(p);
    return -ENOMEM;
  }

  p->io.version = SND_PCM_IOPLUG_VERSION;
  p->io.name = "paced test device";
  p->io.callback = &paced_callbacks;
  p->io.private_data = p;
  p->io.poll_fd = p->timer;
  p->io.poll_events = POLLIN;
  p->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
  int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
  if (err < 0) {
    paced_close(&p->io);
    return err;
  }
  if ((err = set_constraints(p)) < 0) {
    snd_pcm_ioplug_delete(&p->io);
    return err;
  }
  *pcmp = p->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(wq_paced);
