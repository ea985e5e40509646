#pragma once

#include <atomic>

namespace orrivane {

/// The process's one instance of a service that a test may replace: the clock, the console, the HTTP client.
template <class Service>
class Seam {
 public:
  explicit Seam(Service& real) : current_(&real) {}

  Service* operator->() const { return current_.load(); }

  /// Puts a stand-in in place, for all threads, for as long as it lives. Replacements nest.
  class [[nodiscard]] Replacement {
   public:
    Replacement(Seam& seam, Service& stand_in) : seam_(seam), previous_(seam.current_.exchange(&stand_in)) {}
    ~Replacement() { seam_.current_ = previous_; }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

   private:
    Seam& seam_;
    Service* previous_;
  };

 private:
  std::atomic<Service*> current_;
};

}  // namespace orrivane
