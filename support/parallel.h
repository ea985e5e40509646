#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace orrivane::parallel {

/// Runs `work(index)` for every index below `count`, on up to `threads` threads of its own, and returns when all have
/// run. Work that throws leaves the rest to run; the first exception is then thrown here.
void for_each_index(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work);

/// Threads for work that runs beside its caller, each running one piece at a time. A few that have finished wait a
/// while for the next piece rather than ending, since a thread's start and end cost about as much as a quick request:
/// its stack is mapped and unmapped, which holds up every other thread's reads of memory meanwhile, and a new one
/// starts with an empty heap. Only a few wait, because each keeps what its heap holds.
class Threads {
 public:
  Threads() = default;
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;
  /// Waits for every thread to end.
  ~Threads();

  /// Runs `work` at once, on an idle thread or a new one.
  void run(std::function<void()> work);

 private:
  static constexpr std::size_t MAX_IDLE = 8;
  static constexpr auto IDLE_LIFETIME = std::chrono::seconds(10);

  struct Idle {
    std::condition_variable woken;
    std::function<void()> work;
  };

  void serve(std::function<void()> work);

  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<Idle*> idle_;
  std::size_t living_ = 0;
  bool stopping_ = false;
};

/// The threads that the program's requests hand work to beside their own, kept between requests.
Threads& kept_threads();

/// Work that runs on one of `threads` beside the caller, whose result `get` gives, or the exception it threw. Until
/// then, and at the latest when it is dropped, it waits for the work to end, so that the work may use what the caller
/// holds.
template <class Result>
class Beside {
 public:
  Beside(Threads& threads, std::function<Result()> work) : task_(std::move(work)), result_(task_.get_future()) {
    threads.run([this] { task_(); });
  }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;
  ~Beside() {
    if (result_.valid()) result_.wait();
  }

  Result get() { return result_.get(); }

 private:
  std::packaged_task<Result()> task_;
  std::future<Result> result_;
};

/// Pieces of work that run beside the caller one after another, each once the one before it has ended, while the
/// caller goes on: a piece may use what the pieces before it made. After a piece has thrown, every piece after it is
/// dropped, and `wait` throws what it threw. When it is dropped it waits for the pieces given, so that they may use
/// what the caller holds.
class InTurn {
 public:
  explicit InTurn(Threads& threads) : threads_(threads) {}
  InTurn(const InTurn&) = delete;
  InTurn& operator=(const InTurn&) = delete;
  ~InTurn();

  /// Runs `work` after the pieces given before it.
  void then(std::function<void()> work);
  /// Returns when every piece given has run.
  void wait();

 private:
  void run_in_turn();

  Threads& threads_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> waiting_;
  bool running_ = false;
  std::exception_ptr failure_;
};

}  // namespace orrivane::parallel
