/*
 * Runs work on other threads in three ways: a loop over indices, a pool that reuses finished
 * threads, and a queue that drains on a pool thread. The loop joins threads of its own, while the
 * pool's are detached and counted. Pool and queue each guard their state with one mutex, let go
 * while work runs.
 */
#include "support/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orrivane::parallel {

void for_each_index(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next = 0;
  std::mutex failure_mutex;
  std::exception_ptr failure;
  {
    std::vector<std::jthread> workers;
    for (std::size_t thread = 0; thread < std::min(threads, count); ++thread) {
      workers.emplace_back([&] {
        for (std::size_t index = next++; index < count; index = next++) {
          try {
            work(index);
          } catch (...) {
            const std::lock_guard held(failure_mutex);
            if (!failure) failure = std::current_exception();
          }
        }
      });
    }
  }
  // The workers were joined when their vector went out of scope, so `failure` is read without its
  // mutex.
  if (failure) std::rethrow_exception(failure);
}

Threads::~Threads() {
  std::unique_lock held(mutex_);
  stopping_ = true;
  for (Idle* idle : idle_) idle->woken.notify_one();
  ended_.wait(held, [this] { return living_ == 0; });
}

void Threads::run(std::function<void()> work) {
  const std::lock_guard held(mutex_);
  if (!idle_.empty()) {
    Idle* idle = idle_.back();
    idle_.pop_back();
    idle->work = std::move(work);
    idle->woken.notify_one();
    return;
  }
  // Counted once it has started, which the lock held here keeps before its end: a thread that could not start is none
  // to wait for.
  std::thread([this, first = std::move(work)]() mutable { serve(std::move(first)); }).detach();
  ++living_;
}

void Threads::serve(std::function<void()> work) {
  Idle idle;
  std::unique_lock held(mutex_);
  while (work) {
    held.unlock();
    // An exception must not escape from here: on a detached thread it would end the program.
    work();
    work = nullptr;
    held.lock();
    if (stopping_ || idle_.size() >= MAX_IDLE) break;
    idle_.push_back(&idle);
    idle.woken.wait_for(held, IDLE_LIFETIME, [&] { return idle.work || stopping_; });
    // `run` takes the entry off the list when it hands over work. After a timeout or a stop it is
    // still listed, and it points into this stack frame, so it must go before the frame does.
    if (!idle.work) std::erase(idle_, &idle);
    work = std::exchange(idle.work, nullptr);
  }
  --living_;
  ended_.notify_all();  // Under the lock, since the threads may be gone once it is let go.
}

Threads& kept_threads() {
  static Threads threads;
  return threads;
}

InTurn::~InTurn() {
  std::unique_lock held(mutex_);
  ended_.wait(held, [this] { return !running_; });
}

void InTurn::then(std::function<void()> work) {
  const std::lock_guard held(mutex_);
  if (failure_) return;
  waiting_.push_back(std::move(work));
  // The thread already draining will find the new piece, since it checks the queue under this lock
  // before clearing `running_`.
  if (running_) return;
  running_ = true;
  try {
    threads_.run([this] { run_in_turn(); });
  } catch (...) {
    // Without a thread nothing would ever clear this flag, and `wait` and the destructor would
    // block for good.
    running_ = false;
    waiting_.clear();
    throw;
  }
}

void InTurn::wait() {
  std::unique_lock held(mutex_);
  ended_.wait(held, [this] { return !running_; });
  if (failure_) std::rethrow_exception(failure_);
}

void InTurn::run_in_turn() {
  std::unique_lock held(mutex_);
  while (!waiting_.empty()) {
    std::function<void()> work = std::move(waiting_.front());
    waiting_.pop_front();
    held.unlock();
    try {
      work();
    } catch (...) {
      held.lock();
      failure_ = std::current_exception();
      waiting_.clear();
      break;
    }
    held.lock();
  }
  running_ = false;
  ended_.notify_all();  // Under the lock, since the caller may be gone once it is let go.
}

}  // namespace orrivane::parallel
