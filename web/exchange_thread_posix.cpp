/*
 * Starts detached POSIX threads with a small stack for exchange steps. StartExchangeThread moves
 * the body onto the heap and passes that pointer to RunBody on the new thread. RunBody takes
 * ownership, runs the body and frees it there. ThreadAttributes destroys the attribute object on
 * every return path.
 */
#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "web/exchange_thread.h"

namespace orlecta {
namespace {

void* RunBody(void* argument) {
  // Adopting the pointer first frees the heap copy of the body on this thread once it returns.
  const std::unique_ptr<std::function<void()>> body(
      static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

// A pthread attribute object, destroyed on every path.
class ThreadAttributes {
 public:
  // ok_ records whether init succeeded, so the destructor destroys only an initialised object.
  ThreadAttributes() { ok_ = pthread_attr_init(&attributes_) == 0; }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  ~ThreadAttributes() {
    if (ok_) pthread_attr_destroy(&attributes_);
  }
  bool ok() const { return ok_; }
  pthread_attr_t* get() { return &attributes_; }

 private:
  pthread_attr_t attributes_;
  bool ok_ = false;
};

}  // namespace

bool StartExchangeThread(std::function<void()> body) {
  ThreadAttributes attributes;
  // pthread_attr_setstacksize rejects sizes below PTHREAD_STACK_MIN, so the larger of the two is
  // used.
  const std::size_t stack =
      std::max<std::size_t>(kExchangeThreadStack, PTHREAD_STACK_MIN);
  if (!attributes.ok() ||
      pthread_attr_setstacksize(attributes.get(), stack) != 0 ||
      pthread_attr_setdetachstate(attributes.get(),
                                  PTHREAD_CREATE_DETACHED) != 0) {
    return false;
  }
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  // On failure `owned` still holds the body, which is destroyed here without ever running.
  if (pthread_create(&thread, attributes.get(), RunBody, owned.get()) != 0) {
    return false;
  }
  owned.release();  // the thread owns it now
  return true;
}

}  // namespace orlecta
