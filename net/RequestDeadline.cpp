#include "net/RequestDeadline.h"

#include "core/ZVException.h"

namespace {

thread_local RequestDeadline* innermostDeadline = nullptr;

}  // namespace

bool StorageOutage::Admit(bool* probe) {
  *probe = false;
  if (!out_.load()) return true;
  std::lock_guard<std::mutex> hold(lock_);
  if (probing_ || Clock::now() - lastProbe_ < std::chrono::milliseconds(probeIntervalMs_)) return false;
  probing_ = true;
  *probe = true;
  return true;
}

void StorageOutage::EndProbe() {
  std::lock_guard<std::mutex> hold(lock_);
  probing_ = false;
  lastProbe_ = Clock::now();
}

void StorageOutage::BoundMet() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!out_.exchange(true)) lastProbe_ = Clock::now();
}

RequestDeadline::RequestDeadline(Clock::duration bound, std::function<bool()> cancelled, StorageOutage* outage)
    : bound_(bound),
      cancelled_(std::move(cancelled)),
      outage_(outage),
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

int32_t RequestDeadline::StallSeconds(int32_t seconds) {
  RequestDeadline* scope = innermostDeadline;
  if (scope == nullptr || seconds <= 0) return seconds;
  return std::max<int32_t>(1, seconds / scope->timeDivisor_);
}

int64_t RequestDeadline::PauseMs(int64_t ms) {
  RequestDeadline* scope = innermostDeadline;
  return scope == nullptr ? ms : ms / scope->timeDivisor_;
}

RequestDeadline::Request::Request() : scope_(innermostDeadline) {
  if (scope_ == nullptr) return;
  scope_->Check();
  scope_->awaitingAnswer_ = true;
  scope_->lastTryWent_ = false;
  if (scope_->outage_ != nullptr) {
    if (!scope_->outage_->Admit(&probe_)) {
      scope_ = nullptr;
      ZV_THROW(xSocketTimeout, "%s", "The storage has not answered within the bound; trying again once it answers");
    }
  }
  scope_->lastTryWent_ = true;
  scope_->inRequest_ = true;
}

// However the request ended (the bound checked in a callback, a connect
// time-out), one that met the bound tells the outage. A probe waits for its
// answer within the same bound.
RequestDeadline::Request::~Request() {
  if (scope_ == nullptr) return;
  scope_->inRequest_ = false;
  if (scope_->outage_ == nullptr) return;
  const Clock::time_point last{Clock::duration(scope_->lastProgress_.load())};
  if (Clock::now() - last >= scope_->bound_) scope_->outage_->BoundMet();
  if (!probe_) return;
  scope_->outage_->EndProbe();
}

RequestDeadline::Retries::Retries() : scope_(innermostDeadline) {
  if (scope_ != nullptr) answers_ = scope_->answers_;
}

void RequestDeadline::Retries::GaveUp() {
  if (scope_ == nullptr || scope_ != innermostDeadline || scope_->outage_ == nullptr) return;
  if (scope_->answers_ == answers_ && scope_->lastTryWent_) scope_->outage_->BoundMet();
}

void RequestDeadline::NoteAnswer() {
  RequestDeadline* scope = innermostDeadline;
  if (scope == nullptr) return;
  scope->awaitingAnswer_ = false;
  ++scope->answers_;
  if (scope->outage_ != nullptr) scope->outage_->Answered();
}

void RequestDeadline::CheckWait(Clock::time_point started) {
  RequestDeadline* scope = innermostDeadline;
  if (scope == nullptr) return;
  scope->Check();
  if (scope->outage_ != nullptr && scope->outage_->IsOut() &&
      Clock::now() - started >= std::chrono::milliseconds(kOutageWaitMs)) {
    ZV_THROW(xSocketTimeout, "%s", "The storage has not answered within the bound; a wait for another request ended");
  }
}

void RequestDeadline::Progress() { lastProgress_.store(Clock::now().time_since_epoch().count()); }

// A scope inside a cancelled one is cancelled too: the caller that opened
// the outer one is being stopped, whatever bound the inner one sets.
bool RequestDeadline::Cancelled() { return (cancelled_ && cancelled_()) || (outer_ != nullptr && outer_->Cancelled()); }

bool RequestDeadline::Expired() {
  const Clock::time_point last{Clock::duration(lastProgress_.load())};
  return Clock::now() - last >= bound_ || Cancelled();
}

void RequestDeadline::Check() {
  if (Cancelled()) ZV_THROW(xOperationAborted, "%s", "The request was cancelled");
  // Between requests (a retry, a wait for a lock) during an outage, a caller
  // whose request went unanswered gives up at once.
  if (!inRequest_ && awaitingAnswer_ && outage_ != nullptr && outage_->IsOut()) {
    ZV_THROW(xSocketTimeout, "%s", "The storage has not answered within the bound");
  }
  const Clock::time_point last{Clock::duration(lastProgress_.load())};
  if (Clock::now() - last >= bound_) {
    // Only a request of this caller that met the bound tells that the
    // storage is out (not a wait for another caller's lock).
    if (outage_ != nullptr && (inRequest_ || awaitingAnswer_)) outage_->BoundMet();
    ZV_THROW(xSocketTimeout, "The storage moved no data for %lld s",
             static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(bound_).count()));
  }
}
