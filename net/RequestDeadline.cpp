#include "net/RequestDeadline.h"

#include "core/ZVException.h"

namespace {

thread_local RequestDeadline* innermostDeadline = nullptr;

}  // namespace

RequestDeadline::RequestDeadline(Clock::duration bound, std::function<bool()> cancelled)
    : bound_(bound),
      cancelled_(std::move(cancelled)),
      lastProgress_(Clock::now().time_since_epoch().count()),
      outer_(innermostDeadline) {
  innermostDeadline = this;
}

RequestDeadline::~RequestDeadline() { innermostDeadline = outer_; }

RequestDeadline* RequestDeadline::Current() { return innermostDeadline; }

void RequestDeadline::CheckCurrent() {
  if (innermostDeadline != nullptr) innermostDeadline->Check();
}

int64_t RequestDeadline::RemainingMs(int64_t def) {
  RequestDeadline* scope = innermostDeadline;
  if (scope == nullptr) return def;
  const Clock::time_point end = Clock::time_point(Clock::duration(scope->lastProgress_.load())) + scope->bound_;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? left : 0;
}

void RequestDeadline::Progress() { lastProgress_.store(Clock::now().time_since_epoch().count()); }

bool RequestDeadline::Cancelled() { return cancelled_ && cancelled_(); }

bool RequestDeadline::Expired() {
  const Clock::time_point last{Clock::duration(lastProgress_.load())};
  return Clock::now() - last >= bound_ || Cancelled();
}

void RequestDeadline::Check() {
  if (Cancelled()) ZV_THROW(xOperationAborted, "%s", "The request was cancelled");
  const Clock::time_point last{Clock::duration(lastProgress_.load())};
  if (Clock::now() - last >= bound_) {
    ZV_THROW(xSocketTimeout, "The storage moved no data for %lld s",
             static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(bound_).count()));
  }
}
