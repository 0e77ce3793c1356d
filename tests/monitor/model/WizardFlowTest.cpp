#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "monitor/model/ZVMWizardFlow.h"

namespace {

struct TestPage : IWizardFlowPage {
  explicit TestPage(int id) : id(id) {}
  int GetPageId() const override { return id; }
  bool ValidatePage() override { return valid; }
  bool TransferFromPage() override {
    ++transfersFrom;
    return true;
  }
  void TransferToPage() override { ++transfersTo; }
  bool PageChanging(bool) override { return !veto; }
  void PageChanged(bool) override {}

  int id;
  bool valid = true;
  bool veto = false;
  int transfersFrom = 0;
  int transfersTo = 0;
};

// A wizard whose flow is a table: next[id] (0 asks for the first page).
class TableFlow : public ZVMWizardFlow {
 public:
  explicit TableFlow(std::map<int, int> next) : next_(std::move(next)) {
    for (const auto& [from, to] : next_) {
      for (int id : {from, to}) {
        if (id >= 3 && pages_.count(id) == 0) {
          pages_[id] = std::make_unique<TestPage>(id);
          AddPage(id, pages_[id].get());
        }
      }
    }
  }
  int GetNextPage(int id) override { return next_.count(id) ? next_[id] : 0; }
  int Finish() override {
    ++finishCalls;
    if (finishResults.empty()) return 1;
    const int result = finishResults.front();
    finishResults.pop_front();
    return result;
  }
  TestPage* Page(int id) { return pages_.at(id).get(); }

  std::deque<int> finishResults;
  int finishCalls = 0;

 private:
  std::map<int, int> next_;
  std::map<int, std::unique_ptr<TestPage>> pages_;
};

// Runs one script per modal loop: the script presses buttons; the loop ends
// with the code the flow ended it with, else with Cancel.
class ScriptedView : public IWizardView {
 public:
  int ShowModalLoop() override {
    ++loops;
    ended = 0;
    if (!scripts.empty()) {
      auto script = std::move(scripts.front());
      scripts.pop_front();
      script();
    }
    return ended != 0 ? ended : kWizardCancel;
  }
  void EndModalLoop(int code) override { ended = code; }
  void PresentPage(IWizardFlowPage*, IWizardFlowPage* page) override { shown = page ? page->GetPageId() : 0; }
  void SetBackEnabled(bool enabled) override { backEnabled = enabled; }
  void SetNextIsFinish(bool finish) override { nextLabel = finish ? "&Finish" : "&Next >"; }

  std::deque<std::function<void()>> scripts;
  int loops = 0;
  int ended = 0;
  int shown = 0;
  bool backEnabled = false;
  std::string nextLabel = "&Next >";
};

}  // namespace

TEST(WizardFlow, FirstIdBelowThreeEndsAtOnceWithoutDialogOrFinish) {
  for (int first : {0, 1, 2}) {
    TableFlow flow(std::map<int, int>{{0, first}});
    ScriptedView view;
    EXPECT_TRUE(flow.RunWizard(view));
    EXPECT_EQ(0, view.loops);
    EXPECT_EQ(0, flow.finishCalls);
  }
}

TEST(WizardFlow, NextNextBackReturnsToTheSecondPageWithOneHistoryEntry) {
  TableFlow flow({{0, 3}, {3, 4}, {4, 5}});
  ScriptedView view;
  view.scripts.push_back([&] {
    EXPECT_FALSE(view.backEnabled);
    flow.BackOrNext(true);
    flow.BackOrNext(true);
    EXPECT_EQ(5, view.shown);
    EXPECT_EQ("&Finish", view.nextLabel);
    flow.BackOrNext(false);
    EXPECT_EQ(4, view.shown);
    EXPECT_EQ((std::vector<int>{3}), flow.GetHistoryIds());
    EXPECT_TRUE(view.backEnabled);
    EXPECT_EQ("&Next >", view.nextLabel);
  });
  EXPECT_FALSE(flow.RunWizard(view));  // the script ends with Cancel
  EXPECT_EQ(0, flow.finishCalls);
}

// GetPrevPage naming a page that is not in the history: Back empties it.
TEST(WizardFlow, BackToAPageOutsideTheHistoryEmptiesIt) {
  class JumpBack : public TableFlow {
   public:
    JumpBack() : TableFlow({{0, 3}, {3, 4}, {4, 5}, {5, 0}, {6, 6}}) {}
    int GetPrevPage(int id) override { return id == 5 ? 6 : TableFlow::GetPrevPage(id); }
  } flow;
  ScriptedView view;
  view.scripts.push_back([&] {
    flow.BackOrNext(true);
    flow.BackOrNext(true);
    flow.BackOrNext(false);
    EXPECT_EQ(6, view.shown);
    EXPECT_TRUE(flow.GetHistoryIds().empty());
    EXPECT_FALSE(view.backEnabled);
  });
  flow.RunWizard(view);
}

TEST(WizardFlow, APageLeadingToItselfIsShownAgainAndHeldOnceInTheHistory) {
  TableFlow flow({{0, 3}, {3, 4}, {4, 4}});
  ScriptedView view;
  view.scripts.push_back([&] {
    flow.BackOrNext(true);
    const int transfers = flow.Page(4)->transfersTo;
    flow.BackOrNext(true);
    flow.BackOrNext(true);
    EXPECT_EQ(4, view.shown);
    EXPECT_EQ(transfers + 2, flow.Page(4)->transfersTo);
    EXPECT_TRUE(view.backEnabled);
    EXPECT_EQ((std::vector<int>{3, 4}), flow.GetHistoryIds());
    flow.BackOrNext(false);  // back from 4 to 4: the entry is popped
    EXPECT_EQ(4, view.shown);
    EXPECT_EQ((std::vector<int>{3}), flow.GetHistoryIds());
  });
  flow.RunWizard(view);
}

TEST(WizardFlow, FinishResultsEndFailOrReopen) {
  struct Case {
    std::deque<int> results;
    bool expected;
    int loops;
  };
  const Case cases[] = {
      {{1}, true, 1},
      {{0}, true, 1},
      {{2}, false, 1},
      {{5}, false, 2},  // reopened at 5, then cancelled
      {{5, 1}, true, 2},
  };
  for (const Case& c : cases) {
    TableFlow flow({{0, 3}, {3, 4}, {4, 5}, {5, 6}});
    ScriptedView view;
    flow.finishResults = c.results;
    auto toEnd = [&] {
      while (flow.GetCurrentPage() != nullptr) flow.BackOrNext(true);
    };
    view.scripts.push_back(toEnd);
    if (c.results.front() >= 3) {
      view.scripts.push_back([&] {
        EXPECT_EQ(5, view.shown);
        EXPECT_EQ("&Next >", view.nextLabel);
        EXPECT_EQ((std::vector<int>{3, 4}), flow.GetHistoryIds());
        EXPECT_TRUE(view.backEnabled);
        if (!flow.finishResults.empty()) toEnd();  // else Cancel
      });
    }
    EXPECT_EQ(c.expected, flow.RunWizard(view)) << c.results.front();
    EXPECT_EQ(c.loops, view.loops) << c.results.front();
  }
}

TEST(WizardFlow, AnUnregisteredStartPageIsAnAssertion) {
  TableFlow flow(std::map<int, int>{{0, 3}});
  class Unknown : public TableFlow {
   public:
    Unknown() : TableFlow(std::map<int, int>{{0, 3}}) {}
    int GetNextPage(int id) override { return id == 0 ? 9 : 0; }
  } unknown;
  ScriptedView view;
  try {
    unknown.RunWizard(view);
    FAIL() << "no assertion";
  } catch (const ZVException& e) {
    EXPECT_EQ(89, e.GetCode());
    EXPECT_EQ("startPage != NULL", std::string(e.GetErrorDetails().c_str()));
  }
  // The same for a Finish naming an unknown page.
  flow.finishResults = {8};
  view.scripts.push_back([&] { flow.BackOrNext(true); });
  EXPECT_THROW(flow.RunWizard(view), ZVException);
}

TEST(WizardFlow, APageThatFailsValidationOrVetoesStays) {
  TableFlow flow({{0, 3}, {3, 4}});
  ScriptedView view;
  view.scripts.push_back([&] {
    flow.Page(3)->valid = false;
    flow.PressBackOrNext(true);
    EXPECT_EQ(3, view.shown);
    EXPECT_EQ(0, flow.Page(3)->transfersFrom);
    flow.Page(3)->valid = true;
    flow.Page(3)->veto = true;
    flow.PressBackOrNext(true);
    EXPECT_EQ(3, view.shown);
    EXPECT_EQ(1, flow.Page(3)->transfersFrom);
    EXPECT_TRUE(flow.GetHistoryIds().empty());
    flow.PressBackOrNext(false);  // nothing before the first page
    EXPECT_EQ(3, flow.GetCurrentPage()->GetPageId());
  });
  EXPECT_FALSE(flow.RunWizard(view));
}

TEST(WizardFlow, GetPrevPageOfAnotherPageIsAnAssertion) {
  TableFlow flow({{0, 3}, {3, 4}});
  ASSERT_TRUE(flow.ShowPage(flow.Page(3)));
  EXPECT_EQ(0, flow.GetPrevPage(3));
  EXPECT_THROW(flow.GetPrevPage(4), ZVException);
  EXPECT_EQ(nullptr, flow.GetPage(0));
  EXPECT_EQ(nullptr, flow.GetPage(-1));
  EXPECT_EQ(nullptr, flow.GetPage(40));
}
