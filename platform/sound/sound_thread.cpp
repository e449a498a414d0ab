// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/sound_thread.h"

#include <sched.h>

#include <chrono>

SoundThread::SoundThread(std::function<bool(SoundThread&)> step, std::function<void()> on_gone)
    : step_(std::move(step)), on_gone_(std::move(on_gone)) {
  stream_started_ = pthread_create(&stream_, nullptr, &SoundThread::stream_main, this) == 0;
  if (!stream_started_) {
    ended_ = true;
    gone_ = true;
    return;
  }
  watch_ = std::thread([this] { watch(); });
}

SoundThread::~SoundThread() { stop(); }

void* SoundThread::stream_main(void* self) {
  // Only the thread that times the key line runs ahead of others.
  const sched_param normal{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
  // Cancellable only inside the library's call (LibraryCall).
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  static_cast<SoundThread*>(self)->run();
  return nullptr;
}

void SoundThread::run() {
  // Runs on a normal end and while a cancellation unwinds the thread.
  struct End {
    SoundThread& t;
    ~End() {
      if (t.gone_ && t.on_gone_) t.on_gone_();
      {
        std::lock_guard lock(t.mu_);
        t.ended_ = true;
      }
      t.wake_.notify_all();
    }
  } end{*this};
  while (!stopping_) {
    if (!step_(*this)) {
      gone_ = true;
      break;
    }
  }
}

void SoundThread::watch() {
  uint64_t seen = steps_;
  int still = 0;
  std::unique_lock lock(mu_);
  while (!ended_) {
    wake_.wait_for(lock, std::chrono::milliseconds(kTickMs), [this] { return ended_.load(); });
    if (ended_) break;
    const uint64_t now = steps_;
    still = (now == seen && in_step_) ? still + 1 : 0;
    seen = now;
    if (still >= kStuckTicks) {
      gone_ = true;
      cancelled_ = true;
      pthread_cancel(stream_);
      wake_.wait(lock, [this] { return ended_.load(); });
    }
  }
}

void SoundThread::stop() {
  stopping_ = true;
  // A stuck stream thread is cancelled by the watch, so this join ends.
  if (stream_started_) {
    pthread_join(stream_, nullptr);
    stream_started_ = false;
  }
  if (watch_.joinable()) watch_.join();
}

SoundThread::LibraryCall::LibraryCall(SoundThread& t) : t_(t) {
  t_.in_step_ = true;
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
}

SoundThread::LibraryCall::~LibraryCall() {
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  t_.in_step_ = false;
  ++t_.steps_;
}
