// The setup wizard's network test with its real worker thread: the probe
// runs there while the GUI side polls on an injected clock, so a probe that
// answers after 1.5 s of that clock shows the progress dialog and one that
// answers at once shows none, without real waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/ZVException.h"
#include "monitor/model/NetworkTester.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/SetupWizardHarness.h"
#include "support/TestTimeScale.h"

namespace {

class RecordingView : public INetworkTestView {
 public:
  void YieldToToolkit() override { ++yields; }
  void ShowProgress(const char* title, const char*) override { events.push_back(std::string("show ") + title); }
  void PulseProgress() override { events.push_back("pulse"); }
  void CloseProgress() override { events.push_back("close"); }
  int yields = 0;
  std::vector<std::string> events;
};

// A clock that moves only when the GUI side sleeps, and not past stop: the
// GUI side then polls without time passing until the worker is done.
struct FakeClock {
  explicit FakeClock(int64_t stopAt = 0) : stop(stopAt) {}
  std::atomic<int64_t> now{0};
  const int64_t stop;
  NetworkTestTiming Timing() {
    return {[this] { return now.load(); },
            [this](uint32_t ms) {
              if (now.load() < stop) now += ms;
            }};
  }
};

class PlainWizard : public ZVMSetupWizard {
 public:
  PlainWizard(IUserPrompter& prompter, IWizardFeedback& feedback) : ZVMSetupWizard(prompter, feedback) {}
  int GetNextPage(int) override { return 0; }
  int Finish() override { return 1; }
  bool IsLoggedIn() override { return false; }
};

}  // namespace

TEST(NetworkTesterThread, ALateAnswerShowsTheProgressAndAQuickOneNone) {
  const struct {
    int64_t answerAtMs;
    std::vector<std::string> events;
  } cases[] = {{0, {}}, {1500, {"show Checking Network Connection", "pulse", "close"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answerAtMs);
    FakeClock clock(c.answerAtMs);
    RecordingView view;
    std::atomic<int> probes{0};
    std::string probedProxy;
    NetworkProbe probe = [&](const CStr& url, std::unique_ptr<ZVException>*) {
      ++probes;
      probedProxy = url.c_str();
      // Bounded: a GUI side that stopped polling fails the test instead of
      // hanging it.
      const auto limit = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(20));
      while (clock.now.load() < c.answerAtMs && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
      return true;
    };
    NetworkTester tester("http://proxy:3128", {&view, probe, clock.Timing()});
    EXPECT_TRUE(tester.RunModal());
    EXPECT_EQ(c.events, view.events);
    EXPECT_EQ(1, probes.load());
    EXPECT_EQ("http://proxy:3128", probedProxy);
    if (c.answerAtMs > 0) {
      EXPECT_GE(view.yields, 30) << "the GUI side kept handling events";
    }
    EXPECT_FALSE(tester.IsJoinable()) << "the worker is joined before RunModal returns";
  }
}

TEST(NetworkTesterThread, AFailureFillsTheErrorWithoutCredentialsAndAPassKeepsIt) {
  ScriptedPrompter prompter;
  RecordingFeedback feedback;
  PlainWizard wizard(prompter, feedback);
  wizard.proxyURL = "http://user:pr0xyPass@proxy:3128";
  FakeClock clock;
  RecordingView view;
  NetworkProbe failing = [](const CStr& url, std::unique_ptr<ZVException>* failure) {
    *failure = std::make_unique<ZVException>(ZVCode::xHTTPBadResult, __FILE__, __LINE__, "Probe", "xHTTPBadResult",
                                             nullptr, CStrFormat("500 from the check through %!", url));
    return false;
  };
  CStr error("earlier");
  CStr reason;
  EXPECT_FALSE(NetworkTester::TestNetwork(wizard, error, {&view, failing, clock.Timing()}, &reason));
  const std::string text = error.c_str();
  EXPECT_NE(std::string::npos, text.find("Connection Test Failed"));
  EXPECT_NE(std::string::npos, text.find("500 from the check"));
  EXPECT_EQ(std::string::npos, text.find("pr0xyPass")) << text;
  // The reason in a line: the failure's message alone, as clean.
  EXPECT_EQ(0, std::string(reason.c_str()).find("500 from the check through")) << reason.c_str();
  EXPECT_EQ(std::string::npos, std::string(reason.c_str()).find("pr0xyPass")) << reason.c_str();

  NetworkProbe passing = [](const CStr&, std::unique_ptr<ZVException>*) { return true; };
  EXPECT_TRUE(NetworkTester::TestNetwork(wizard, error, {&view, passing, clock.Timing()}, &reason));
  EXPECT_EQ(text, error.c_str());
  EXPECT_TRUE(reason.IsEmpty());
}
