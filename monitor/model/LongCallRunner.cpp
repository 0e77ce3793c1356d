#include "monitor/model/LongCallRunner.h"

#include <exception>
#include <utility>

LongCallRunner::LongCallRunner(Post post, Interrupt interrupt)
    : post_(std::move(post)),
      interrupt_(std::move(interrupt)),
      link_(std::make_shared<Link>()),
      running_(std::make_shared<Running>()) {
  link_->runner = this;
}

LongCallRunner::~LongCallRunner() { Shutdown(); }

bool LongCallRunner::Start(Call call, Done done) {
  if (current_ != 0 || shutDown_) return false;
  const uint64_t id = ++nextId_;
  pending_[id] = std::move(done);
  current_ = id;
  {
    std::lock_guard<std::mutex> hold(running_->lock);
    ++running_->count;
  }
  workers_[id] = std::thread([post = post_, link = link_, running = running_, id, call = std::move(call)] {
    auto outcome = std::make_shared<Outcome>();
    try {
      call();
    } catch (const ZVException& e) {
      outcome->failed = true;
      outcome->failure = std::make_unique<ZVException>(e);
    } catch (const std::exception& e) {
      outcome->failed = true;
      outcome->failure = std::make_unique<ZVException>(ZVCode::xFailed, __FILE__, __LINE__, "LongCallRunner", "xFailed",
                                                       nullptr, CStr(e.what()));
    } catch (...) {
      outcome->failed = true;
      outcome->failure = std::make_unique<ZVException>(ZVCode::xFailed, __FILE__, __LINE__, "LongCallRunner", "xFailed",
                                                       nullptr, CStr("unknown exception"));
    }
    {
      std::lock_guard<std::mutex> hold(running->lock);
      --running->count;
    }
    running->ended.notify_all();
    // The last thing the worker does: after this the GUI thread may join it.
    post([link, id, outcome] {
      if (link->runner != nullptr) link->runner->OnFinished(id, outcome);
    });
  });
  return true;
}

void LongCallRunner::Cancel() {
  if (current_ == 0) return;
  pending_.erase(current_);
  current_ = 0;
}

void LongCallRunner::OnFinished(uint64_t id, std::shared_ptr<Outcome> outcome) {
  auto worker = workers_.find(id);
  if (worker != workers_.end()) {
    // It has posted its last message: the join returns at once.
    worker->second.join();
    workers_.erase(worker);
  }
  if (id == current_) current_ = 0;
  auto waiting = pending_.find(id);
  if (waiting == pending_.end()) return;  // abandoned: the late outcome goes
  Done done = std::move(waiting->second);
  pending_.erase(waiting);
  if (done) done(outcome->failed ? outcome->failure.get() : nullptr);
}

void LongCallRunner::Shutdown() {
  shutDown_ = true;
  link_->runner = nullptr;
  current_ = 0;
  pending_.clear();
  if (interrupt_) {
    std::unique_lock<std::mutex> hold(running_->lock);
    while (running_->count > 0) {
      hold.unlock();
      interrupt_();
      hold.lock();
      running_->ended.wait_for(hold, kInterruptRepeat, [this] { return running_->count == 0; });
    }
  }
  for (auto& [id, worker] : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
}
