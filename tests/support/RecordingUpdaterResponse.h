// An IUpdaterResponse that records every call, with the name of the thread
// that made it; the update checker calls it from its own thread.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "net/IUpdaterResponse.h"

class RecordingUpdaterResponse : public IUpdaterResponse {
 public:
  struct Message {
    int32_t kind = 0;
    std::string text;
  };
  struct Available {
    int32_t version = 0;
    std::string title;
    std::string downloadURL;
    std::string localFile;
  };

  void OnUpdateMessage(int32_t kind, const CStr& text) override {
    std::lock_guard<std::mutex> guard(lock_);
    messages_.push_back({kind, std::string(text.View())});
    threads_.push_back(ThreadName());
  }
  void OnUpdateAvailable(int32_t version, const CStr& title, const CStr& downloadURL, const CStr& localFile) override {
    std::lock_guard<std::mutex> guard(lock_);
    available_.push_back(
        {version, std::string(title.View()), std::string(downloadURL.View()), std::string(localFile.View())});
    threads_.push_back(ThreadName());
  }

  std::vector<Message> Messages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
  }
  std::vector<Available> AvailableUpdates() const {
    std::lock_guard<std::mutex> guard(lock_);
    return available_;
  }
  // The text of the last message, empty when there was none.
  std::string LastMessage() const {
    std::lock_guard<std::mutex> guard(lock_);
    return messages_.empty() ? std::string() : messages_.back().text;
  }
  // The threads of all calls, in order.
  std::vector<std::string> Threads() const {
    std::lock_guard<std::mutex> guard(lock_);
    return threads_;
  }
  size_t CallCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return threads_.size();
  }

 private:
  static std::string ThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
  }

  mutable std::mutex lock_;
  std::vector<Message> messages_;
  std::vector<Available> available_;
  std::vector<std::string> threads_;
};
