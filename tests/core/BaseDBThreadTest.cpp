// One BaseDB shared by several threads: the database lock keeps every
// statement use and every multi-statement transaction whole, on the one
// connection, while another thread recompiles a statement in between.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/ScopedTempFolder.h"
#include "support/TestDatabase.h"

namespace {

constexpr int kWriters = 4;
constexpr int kTransactionsPerWriter = 40;
constexpr int kReads = 200;

TEST(BaseDBThreads, TransactionsUnderTheLockAreAllOrNothingForOtherThreads) {
  ScopedTempFolder folder;
  TestDatabase db;
  db.configureSql = "PRAGMA synchronous = OFF; PRAGMA journal_mode = WAL;";
  db.Open(CStr((folder / "shared.db").c_str()));

  std::atomic<int> oddCounts{0};
  std::atomic<int> failedRollbacks{0};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  // Writers add items two at a time in a transaction; every fifth transaction
  // fails on its second insert and is rolled back.
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTransactionsPerWriter; ++i) {
        const std::string name = "w" + std::to_string(t) + "-" + std::to_string(i);
        ZFastMutexLock hold(db);
        db.BeginTransaction();
        try {
          db.AddItem(name + "-a");
          db.AddItem(i % 5 == 4 ? name + "-a" : name + "-b");
          db.CommitTransaction();
        } catch (const ZVException& e) {
          if (e.GetCode() != 83) ++unexpected;
          ++failedRollbacks;
          db.RollbackTransaction();
        }
      }
    });
  }
  // A reader on the same connection: it must never see half a transaction.
  threads.emplace_back([&] {
    for (int i = 0; i < kReads; ++i) {
      if (db.CountItems() % 2 != 0) ++oddCounts;
    }
  });
  // A thread that recompiles the reader's statement between its uses.
  threads.emplace_back([&] {
    for (int i = 0; i < kReads / 10; ++i) db.RegisterStatement(TestDatabase::kCountItems, "select count(*) from items;");
  });
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(oddCounts.load(), 0);
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_EQ(failedRollbacks.load(), kWriters * kTransactionsPerWriter / 5);
  EXPECT_EQ(db.CountItems(), 2 * (kWriters * kTransactionsPerWriter - failedRollbacks.load()));
  db.Close();
}

}  // namespace
