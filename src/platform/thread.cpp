/*
 * Runs a callable on a new pthread whose stack size the caller sets, either waiting for it or
 * returning a handle to join later. Both ways pass the callable by address, so it must outlive the
 * thread.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <cstring>
#include <utility>

namespace tessarine::platform {
namespace {

void* thread_entry(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

struct StackThread {
  pthread_t id;
  std::function<void()> body;
};

bool run_on_large_stack(size_t stack_bytes, const std::function<void()>& body, std::string* error) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  // The thread borrows the caller's body, which the join below keeps valid; thread_entry puts the
  // const back.
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_entry, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = std::string("cannot start the main thread: ") + std::strerror(rc);
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

StackThread* start_on_large_stack(size_t stack_bytes, std::function<void()> body, std::string* error) {
  // On the heap, because the thread runs the body in place after this function has returned.
  auto* thread = new StackThread{pthread_t{}, std::move(body)};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack_bytes);
  if (rc == 0) rc = pthread_create(&thread->id, &attr, thread_entry, &thread->body);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = std::string("cannot start the core thread: ") + std::strerror(rc);
    delete thread;
    return nullptr;
  }
  return thread;
}

void join_stack_thread(StackThread* thread) {
  if (!thread) return;
  pthread_join(thread->id, nullptr);
  // Only after the join: until then the thread may still be running the body stored here.
  delete thread;
}

}  // namespace tessarine::platform
