// SPDX-License-Identifier: GPL-3.0-or-later
// The thread that moves one stream's samples, and its watch.
//
// The sound library's blocking read or write returns once a buffer has moved
// (a few milliseconds). When a device goes away mid-stream, the library can
// instead spin inside that call for good, trying to restart a device that is
// not there. A watch thread looks at the stream's progress four times a
// second; when one call has not returned for kStuckTicks looks in a row, the
// stream thread is cancelled (it prints on each turn of that spin, which is
// where the cancellation lands) and the device counts as gone. The library
// may be left holding the stream's lock then, so such a stream is never
// closed and the sound system never stopped for the rest of the run
// (sound_stream_abandoned). The count is
// of the watch's own wake-ups, not of elapsed time, so a process stopped by
// job control and resumed is not taken for a stuck device.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class SoundThread {
 public:
  // step moves one buffer, with the library's call inside a LibraryCall;
  // false: the device failed, the thread ends. on_gone runs once on the
  // stream's thread as it ends, when the device failed or stuck (not when
  // stop() ends it).
  SoundThread(std::function<bool(SoundThread&)> step, std::function<void()> on_gone);
  ~SoundThread();  // stop()
  SoundThread(const SoundThread&) = delete;
  SoundThread& operator=(const SoundThread&) = delete;

  // Ends both threads and waits for them.
  void stop();
  // The device failed or stuck: the stream thread has ended.
  bool gone() const { return gone_.load(); }
  // The stream thread was cancelled inside the library: its stream must not be closed.
  bool cancelled() const { return cancelled_.load(); }

  static constexpr int kTickMs = 250;
  static constexpr int kStuckTicks = 8;

  // Around the sound library's blocking call, on the stream thread: only
  // there may the thread be cancelled, and the watch counts its returns.
  class LibraryCall {
   public:
    explicit LibraryCall(SoundThread& t);
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

   private:
    SoundThread& t_;
  };

 private:
  static void* stream_main(void* self);
  void run();
  void watch();

  std::function<bool(SoundThread&)> step_;
  std::function<void()> on_gone_;
  std::atomic<uint64_t> steps_{0};  // calls that returned
  std::atomic<bool> in_step_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> gone_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> ended_{false};  // the stream thread has left run()
  std::mutex mu_;
  std::condition_variable wake_;
  pthread_t stream_{};
  bool stream_started_ = false;
  std::thread watch_;
};
