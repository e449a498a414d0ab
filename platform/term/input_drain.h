// Keys typed into a full type-ahead queue, refused as they arrive. While the
// queue is full the program does not read the terminal itself, so without
// this a long paste would back up in the terminal and hold up what comes
// after it (a Ctrl-C reaches the line discipline, which makes it the break,
// only once everything before it has been taken). A thread of its own reads
// and drops the terminal's input while the queue is full, and counts it for
// the bell; it sleeps while there is room.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class InputDrain {
 public:
  explicit InputDrain(int in_fd);
  ~InputDrain();
  InputDrain(const InputDrain&) = delete;
  InputDrain& operator=(const InputDrain&) = delete;

  // The queue is full (drop what arrives) or has room (leave it to the program).
  void set_full(bool full);
  bool full() const { return dropping_.load(); }
  // Bytes dropped since the last call.
  uint64_t take_dropped() { return dropped_.exchange(0); }
  // The terminal hung up or failed while input was being dropped.
  bool lost() const { return lost_.load(); }

 private:
  void run();

  int fd_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool full_ = false;  // under mu_
  bool stop_ = false;  // under mu_
  std::atomic<bool> dropping_{false};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<bool> lost_{false};
  std::thread thread_;
};
