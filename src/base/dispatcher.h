#pragma once
#include <functional>

namespace ravel {

// Runs work on the owner (user-interface) thread, in posting order. post() is thread-safe
// and never blocks.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual void post(std::function<void()> fn) = 0;
};

}  // namespace ravel
