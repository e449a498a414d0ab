// SPDX-License-Identifier: GPL-3.0-or-later
// What is done to the lines, the files and the terminal when the program is
// stopped, interrupted or killed, as one table of hooks.
//
// Every hook is a registration held by its owner as an RAII handle: once the
// handle is gone the hook never runs again, and a run under way has finished
// (a hook's context lives as long as its handle). Each event runs its hooks
// stage by stage, and within a stage in the order they were registered:
//
//   lines       the key and PTT lines dropped (or driven back, on a redrive)
//   files       the recording, the sound file and the transcript finished
//   terminal    the terminal's settings and cursor given back (or taken again)
//   notes       the lines for after exit
//   late_notes  lines only another thread knows of (a device's watcher, a
//               file's writer), after the notes they follow
//
// A signal handler reads the table without a lock: fixed slots, atomics and
// nothing allocated. Registering is for ordinary code. Every registration is
// made as the program starts (its devices, files and terminal); a full table
// throws LineGuardFull there and then, so no line is ever left unguarded
// without the start failing.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

enum class GuardEvent : uint8_t {
  fatal,    // a death by signal or a crash: run once (platform/process/emergency.h)
  latch,    // the line latch engaged: a hang-up, a break, a stop (any number of times)
  redrive,  // the latch cleared, on the timing thread: lines back as the program set them
  wake,     // a break, hang-up or continue: every blocked wait woken
  stop,     // the process is about to stop
  resume,   // the process was continued
};

enum class GuardStage : uint8_t { lines, files, terminal, notes, late_notes };
inline constexpr int kGuardStages = 5;

// Async-signal-safe, and safe to run any number of times.
using GuardHook = void (*)(void* context);

struct LineGuardFull : std::length_error {
  using std::length_error::length_error;
};

class LineGuard {
 public:
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept { *this = std::move(other); }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }
    // The hook is gone from here on (and no run of it is under way).
    void reset();
    bool active() const { return guard_ != nullptr; }

   private:
    friend class LineGuard;
    Registration(LineGuard* guard, size_t slot) : guard_(guard), slot_(slot) {}
    LineGuard* guard_ = nullptr;
    size_t slot_ = 0;
  };

  static constexpr size_t kCapacity = 48;

  constexpr LineGuard() = default;
  LineGuard(const LineGuard&) = delete;
  LineGuard& operator=(const LineGuard&) = delete;

  // Pre: not from a signal handler nor from a hook; hook is async-signal-safe
  // and context outlives the registration. Throws LineGuardFull when all
  // kCapacity slots are taken.
  [[nodiscard]] Registration add(GuardEvent event, GuardStage stage, GuardHook hook, void* context);
  // The same for a hook that takes no context.
  template <void (*F)()>
  [[nodiscard]] Registration add(GuardEvent event, GuardStage stage) {
    return add(event, stage, &call<F>, nullptr);
  }

  // Runs the event's hooks in their order. Async-signal-safe, any thread.
  void run(GuardEvent event);

  // The registrations in the table.
  size_t size() const;

 private:
  template <void (*F)()>
  static void call(void*) {
    F();
  }

  // A slot's fields are written only while its sequence is odd; a reader
  // takes a copy and keeps it if the sequence did not move meanwhile.
  struct Slot {
    std::atomic<uint32_t> sequence{0};
    std::atomic<bool> live{false};
    std::atomic<GuardEvent> event{GuardEvent::fatal};
    std::atomic<GuardStage> stage{GuardStage::lines};
    std::atomic<uint64_t> ticket{0};  // the order of registration
    std::atomic<GuardHook> hook{nullptr};
    std::atomic<void*> context{nullptr};
  };
  struct Entry {
    GuardEvent event;
    GuardStage stage;
    uint64_t ticket;
    GuardHook hook;
    void* context;
  };
  static bool read(const Slot& slot, Entry& entry);
  void remove(size_t slot);

  std::array<Slot, kCapacity> slots_{};
  std::atomic<uint64_t> next_ticket_{1};
  std::atomic<int> runs_{0};  // runs under way
  static_assert(std::atomic<GuardHook>::is_always_lock_free && std::atomic<void*>::is_always_lock_free &&
                std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);
};

// The process's own table.
LineGuard& line_guard();
