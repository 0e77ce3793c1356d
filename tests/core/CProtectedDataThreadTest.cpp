#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/ECCKeyManager.h"
#include "core/ZorvikSecurityUtil.h"
#include "support/ScopedTempFolder.h"
#include "support/CStrText.h"

namespace {


// Invariant 1: threads racing to make the account's first key agree on one.
TEST(CProtectedDataThreads, ConcurrentFirstProtectionsShareOneKey) {
  constexpr int kThreads = 8;
  ScopedTempFolder root;
  ZorvikDataProtectionOptions options;
  options.keyFolder = CStr((root.Path() / "account" / "zorvik").string());
  std::vector<CStr> texts(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      texts[i] = EncryptSettingsData("item", CStrFormat("value %d", i), options);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(Str(DecryptSettingsData(texts[i], options)), "value " + std::to_string(i));
  }
  // The key alone: no temporary file is left behind.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(Str(options.keyFolder)), std::filesystem::directory_iterator()),
      1);
}

// The login fills the key store while the handshake signs with it.
TEST(ECCKeyManagerThreads, SigningWhileKeysAreEntered) {
  const CStr privateKey("4ed4f75ad824ccbc5a7b458de44f5107e4264812e6fb03a0b788153bd04d27c3");
  const CStr name = GetECPublicKeyText(privateKey);
  const unsigned char digest[16] = {1, 2, 3};
  ECCKeyManager manager;
  manager.SetKey(name, &privateKey);
  std::thread login([&] {
    for (int i = 0; i < 200; ++i) manager.SetKey(CStrFormat("public-%d", i), nullptr);
  });
  int verified = 0;
  for (int i = 0; i < 20; ++i) verified += VerifyECSignature(digest, manager.Sign(digest, sizeof digest), name);
  login.join();
  EXPECT_EQ(verified, 20);
  EXPECT_EQ(manager.Keys().size(), 201u);
}

}  // namespace
