#include "support/ThreadCreationProbe.h"

#include <pthread.h>

#include "core/AsyncThread.h"

namespace {

std::atomic<int> failWith{0};
std::atomic<int> attempts{0};
std::atomic<int> created{0};
std::atomic<int> ended{0};

struct Trampoline {
  void* (*entry)(void*);
  void* argument;
};

void* RunAndCount(void* argument) {
  Trampoline t = *static_cast<Trampoline*>(argument);
  delete static_cast<Trampoline*>(argument);
  void* result = t.entry(t.argument);
  ended.fetch_add(1);
  return result;
}

int ProbeCreate(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*), void* argument) {
  attempts.fetch_add(1);
  if (int error = failWith.load()) return error;
  auto* t = new Trampoline{entry, argument};
  const int error = pthread_create(thread, attributes, RunAndCount, t);
  if (error != 0) {
    delete t;
    return error;
  }
  created.fetch_add(1);
  return 0;
}

}  // namespace

ThreadCreationProbe::ThreadCreationProbe() {
  failWith = 0;
  attempts = 0;
  created = 0;
  ended = 0;
  SetThreadCreateFunction(ProbeCreate);
}

ThreadCreationProbe::~ThreadCreationProbe() { SetThreadCreateFunction(nullptr); }

void ThreadCreationProbe::FailWith(int error) { failWith = error; }
int ThreadCreationProbe::Attempts() const { return attempts.load(); }
int ThreadCreationProbe::Created() const { return created.load(); }
int ThreadCreationProbe::Ended() const { return ended.load(); }

bool ThreadCreationProbe::WaitForEnded(int n, std::chrono::milliseconds limit) const {
  return WaitFor([n] { return ended.load() >= n; }, limit);
}
