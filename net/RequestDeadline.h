// RequestDeadline: a bound on how long the storage may keep one caller
// waiting without moving a byte.
//
// A caller that must not hang when the storage stops answering (the network
// drive, whose programs wait in the kernel) opens a RequestDeadline on its
// thread around its storage calls. While it lives, every request that thread
// makes through ZorvikHTTP, every retry and every pause between retries ends
// once no byte has moved for the bound, or at once when the caller's
// cancellation test says so; the request then fails with 55 "xSocketTimeout"
// (a network error, as a stall is) or 37 "xOperationAborted" (cancelled).
// Bytes moving in either direction restart the bound, so a long transfer on
// a slow but working link is never cut.
//
// Scopes nest (the innermost one counts) and belong to the thread that made
// them; a thread without one is unbounded as before.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

class RequestDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  // bound: the longest stall; cancelled (may be empty): asked about once a
  // second while a request waits.
  RequestDeadline(Clock::duration bound, std::function<bool()> cancelled = nullptr);
  ~RequestDeadline();
  RequestDeadline(const RequestDeadline&) = delete;
  RequestDeadline& operator=(const RequestDeadline&) = delete;

  // The thread's innermost scope, or null.
  static RequestDeadline* Current();
  // Throws as described above when the thread's scope has run out; nothing
  // without a scope.
  static void CheckCurrent();
  // The milliseconds the thread's scope has left (0 once it has run out),
  // or def when there is no scope.
  static int64_t RemainingMs(int64_t def);

  // Bytes moved: the bound starts again.
  void Progress();
  // Whether the bound has passed or the caller cancelled.
  bool Expired();
  bool Cancelled();
  void Check();

 private:
  Clock::duration bound_;
  std::function<bool()> cancelled_;
  std::atomic<Clock::rep> lastProgress_;
  RequestDeadline* outer_;
};
