#include "core/ZXRDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/ZXRMethodResponse.h"
#include "support/ZXRTestSupport.h"

namespace {

constexpr int64_t kStart = 1700000000;

class ZXRDispatcherTest : public testing::Test {
 protected:
  ZXRDispatcher dispatcher{[this] { return now; }};
  EchoCallable defaultTarget;
  int64_t now = kStart;

  // The "return" of an echo call of value to handle (the default target
  // when handle is null).
  std::string Echo(const char* value, const int32_t* handle = nullptr) {
    const CStr reply = dispatcher.HandleRequestXml(&defaultTarget, EchoCallText("test.Echo", value, handle).c_str());
    ZXRMethodResponse response;
    response.Deserialize(reply.c_str());
    return Str(response.GetStringParam("return"));
  }
  ZVException EchoFailure(const int32_t* handle) {
    return CaughtFrom([&] { Echo("x", handle); });
  }
  // Unregisters and deletes every object still registered since kStart
  // (the ones the test made on the heap).
  void DeleteAllRegistered() {
    for (uint32_t s = 0; s < static_cast<uint32_t>(ZXRDispatcher::kSlotCount); ++s) {
      for (int64_t t = kStart; t <= now; ++t) {
        const int32_t h = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(t) * 256 + s));
        if (ZXRCallable* left = dispatcher.LookupCallable(h)) {
          dispatcher.UnregisterCallable(left);
          delete left;
        }
      }
    }
  }
};

// Counts its deletions.
class CountedCallable : public EchoCallable {
 public:
  explicit CountedCallable(int* deleted) : deleted_(deleted) {}
  ~CountedCallable() override { ++*deleted_; }

 private:
  int* deleted_;
};

// --- calls -------------------------------------------------------------------------

TEST_F(ZXRDispatcherTest, CallReachesItsTargetAndTheResponseIsComplete) {
  EchoCallable object;
  const int32_t handle = dispatcher.RegisterCallable(&object);
  EXPECT_EQ(Echo("to the object & back", &handle), "to the object & back");
  EXPECT_EQ(object.calls, 1);
  EXPECT_EQ(Echo("default"), "default");
  EXPECT_EQ(defaultTarget.calls, 1);

  const CStr reply = dispatcher.HandleRequestXml(&object, EchoCallText("test.Echo", "v").c_str());
  EXPECT_EQ(Str(reply), "<?xml version=\"1.0\"?><methodResponse><params><param name=\"return\"><value><string>v"
                        "</string></value></param></params></methodResponse>");
}

TEST_F(ZXRDispatcherTest, AHandleThatNamesNoObjectNeverReachesTheDefaultTarget) {
  EchoCallable object;
  const int32_t handle = dispatcher.RegisterCallable(&object);
  const int32_t slot255 = static_cast<int32_t>((static_cast<uint32_t>(handle) & ~0xFFu) | 0xFFu);
  const int32_t unknown = handle + 1;
  for (const int32_t* h : {&slot255, &unknown}) {
    const ZVException e = EchoFailure(h);
    EXPECT_EQ(e.GetCode(), ZVCode::xBadObjectHandle);
    EXPECT_EQ(Str(e.GetCodeString()), "xBadObjectHandle");
    EXPECT_EQ(Str(e.GetErrorDetails()), "Unable to find target object methodCall (test.Echo)");
    EXPECT_EQ(Str(e.GetOrigin().function), "ZXRDispatcher::HandleRequest");
  }
  EXPECT_EQ(defaultTarget.calls, 0);
  EXPECT_EQ(object.calls, 0);
  const CStr call = EchoCallText("test.Echo", "x");
  EXPECT_EQ(CaughtFrom([&] { dispatcher.HandleRequestXml(nullptr, call.c_str()); }).GetCode(),
            ZVCode::xBadObjectHandle);
}

TEST_F(ZXRDispatcherTest, RequestFailuresTable) {
  struct Case {
    const char* request;
    const char* details;  // null: none
  };
  const Case cases[] = {
      {"<MethodCall><methodName>test.Echo</methodName><params><param name=\"value\"><value>v</value></param>"
       "</params></MethodCall>",
       nullptr},  // accepted: the root's case is ignored
      {"<methodCall><methodName>m</methodName><Params/></methodCall>", "Expected params element."},
      {"<call/>", ""},
      {"<methodCall><params/></methodCall>", ""},
      {"<methodCall><methodName>m</methodName></methodCall>", ""},
      {"<methodCall><methodName>m</methodName><params><param name=\"objectHandle\"><value><string>1</string>"
       "</value></param></params></methodCall>",
       "Expected int/i4 value not found"},
      {"<methodCall><methodName>m</methodName><params><param name=\"objectHandle\"/></params></methodCall>",
       "Value child not found in param"},
      {"<methodCall><methodName>m</methodName><params></params></methodCall><junk/>",
       "Parse Error: junk after document element (75 bytes)"},
      {"", "Parse Error: no element found (0 bytes)"},
  };
  for (const Case& c : cases) {
    if (c.details == nullptr) {
      EXPECT_NO_THROW(dispatcher.HandleRequestXml(&defaultTarget, c.request)) << c.request;
      continue;
    }
    const ZVException e = CaughtFrom([&] { dispatcher.HandleRequestXml(&defaultTarget, c.request); });
    EXPECT_EQ(e.GetCode(), ZVCode::xXMLParseFailed) << c.request;
    EXPECT_EQ(Str(e.GetErrorDetails()), c.details) << c.request;
  }
  EXPECT_EQ(defaultTarget.calls, 1);
}

TEST_F(ZXRDispatcherTest, HugeAndDeepRequestsFailCleanly) {
  std::string deep = "<methodCall><methodName>m</methodName><params><param name=\"value\">";
  for (int i = 0; i < 100000; ++i) deep += "<value><array><data>";
  const ZVException e = CaughtFrom([&] { dispatcher.HandleRequestXml(&defaultTarget, deep.c_str()); });
  EXPECT_EQ(e.GetCode(), ZVCode::xXMLParseFailed);
  EXPECT_EQ(Str(e.GetErrorDetails()).rfind("Parse Error: parsing aborted (", 0), 0u);

  // Nested as deep as the parser allows: the value reader copes.
  std::string nested;
  for (int i = 0; i < 80; ++i) nested += "<value><array><data>";
  for (int i = 0; i < 80; ++i) nested += "</data></array></value>";
  const std::string request = "<methodCall><methodName>test.Echo</methodName><params><param name=\"value\">" +
                              nested + "</param></params></methodCall>";
  EXPECT_NO_THROW(dispatcher.HandleRequestXml(&defaultTarget, request.c_str()));

  const std::string big(8 << 20, 'b');
  EXPECT_EQ(Echo(big.c_str()).size(), big.size());
}

// --- handles -----------------------------------------------------------------------

TEST_F(ZXRDispatcherTest, HandlesAreTimeAndSlot) {
  EchoCallable a, b;
  const int32_t ha = dispatcher.RegisterCallable(&a);
  const int32_t hb = dispatcher.RegisterCallable(&b);
  EXPECT_EQ(ha, static_cast<int32_t>(static_cast<uint32_t>(kStart * 256)));
  EXPECT_EQ(hb, ha + 1);  // the same second: only the slot differs
  EXPECT_EQ(dispatcher.RegisterCallable(nullptr), -1);
  EXPECT_EQ(dispatcher.LookupCallable(ha), &a);
  EXPECT_EQ(dispatcher.LookupCallable(hb), &b);
  EXPECT_EQ(dispatcher.LookupCallable(ha | 0xFF), nullptr);

  dispatcher.UnregisterCallable(&a);
  EXPECT_EQ(dispatcher.LookupCallable(ha), nullptr);
  EXPECT_EQ(dispatcher.RegisterCallable(&a), ha);  // same second, same slot, same handle
  now += 1;
  dispatcher.UnregisterHandle(ha);
  EXPECT_EQ(dispatcher.LookupCallable(ha), nullptr);
  const int32_t later = dispatcher.RegisterCallable(&a);
  EXPECT_EQ(later, ha + 256);
  EXPECT_EQ(dispatcher.LookupCallable(ha), nullptr);  // the stale handle of the same slot
  EXPECT_EQ(dispatcher.LookupCallable(later), &a);
}

TEST_F(ZXRDispatcherTest, The256thRegistrationTakesTheSlotUsedLongestAgoAndDeletesItsObject) {
  int deleted = 0;
  std::vector<CountedCallable*> objects;
  std::vector<int32_t> handles;
  for (int i = 0; i < ZXRDispatcher::kSlotCount; ++i) {
    objects.push_back(new CountedCallable(&deleted));
    handles.push_back(dispatcher.RegisterCallable(objects.back()));
    if (i < 3) now += 1;  // slots 0..2 registered at kStart, +1, +2; the rest at kStart + 3
  }
  now += 10;
  // Slot 0 was used (by a call) after all the others were registered; slot 1
  // is now the one used longest ago.
  EXPECT_EQ(Echo("refresh", &handles[0]), "refresh");

  auto* newcomer = new CountedCallable(&deleted);
  const int32_t handle = dispatcher.RegisterCallable(newcomer);
  EXPECT_EQ(static_cast<uint32_t>(handle) & 0xFF, 1u);
  EXPECT_EQ(dispatcher.LookupCallable(handle), newcomer);

  // The displaced object is unreachable and goes with the next completed
  // response (its own call, had one been running, would end first).
  const ZVException e = EchoFailure(&handles[1]);
  EXPECT_EQ(e.GetCode(), ZVCode::xBadObjectHandle);
  EXPECT_EQ(defaultTarget.calls, 0);
  EXPECT_EQ(Echo("still here", &handles[0]), "still here");
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(Echo("still here", &handles[2]), "still here");

  // Equal times: the lowest slot goes first (slots 3.. were registered at
  // the same second; slot 2 is older).
  now += 1;
  EXPECT_EQ(Echo("x", &handles[2]), "x");
  EXPECT_EQ(static_cast<uint32_t>(dispatcher.RegisterCallable(new CountedCallable(&deleted))) & 0xFF, 3u);
  EXPECT_EQ(static_cast<uint32_t>(dispatcher.RegisterCallable(new CountedCallable(&deleted))) & 0xFF, 4u);
  Echo("completes");
  EXPECT_EQ(deleted, 3);
  DeleteAllRegistered();
  EXPECT_EQ(deleted, ZXRDispatcher::kSlotCount + 3);
}

// Created objects never push a pinned object (the manager) out: 30,000
// registrations keep at most a table's worth alive, and the pinned one is
// reachable throughout and can always be registered again.
TEST_F(ZXRDispatcherTest, APinnedSlotIsNeverTakenOverAndDisplacedObjectsAreDeleted) {
  int deleted = 0;
  EchoCallable manager;
  int32_t managerHandle = dispatcher.RegisterCallable(&manager, true);
  constexpr int kCreates = 30000;
  for (int i = 0; i < kCreates; ++i) {
    if (i % 97 == 0) now += 1;
    ASSERT_GE(dispatcher.RegisterCallable(new CountedCallable(&deleted)), 0);
    if (i % 500 == 0) Echo("tick");  // a completed response deletes the displaced
    if (i == 300) {
      ASSERT_EQ(Echo("manager", &managerHandle), "manager") << i;
      const int32_t renewed = dispatcher.RegisterCallable(&manager, true);
      ASSERT_GE(renewed, 0);
      dispatcher.UnregisterHandle(managerHandle);
      managerHandle = renewed;
    }
  }
  Echo("tick");
  // Every object but those still registered (all slots but the manager's).
  EXPECT_EQ(deleted, kCreates - (ZXRDispatcher::kSlotCount - 1));
  EXPECT_EQ(Echo("manager", &managerHandle), "manager");
  const int32_t renewed = dispatcher.RegisterCallable(&manager, true);
  dispatcher.UnregisterHandle(managerHandle);
  managerHandle = renewed;
  EXPECT_EQ(Echo("manager", &managerHandle), "manager");
  dispatcher.UnregisterHandle(managerHandle);
  DeleteAllRegistered();
  EXPECT_EQ(deleted, kCreates);
}

// --- deferred deletion ---------------------------------------------------------------

// Answers "obj.Delete" by unregistering itself and asking to be deleted.
class SelfDeleting : public CountedCallable {
 public:
  using CountedCallable::CountedCallable;
  void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    if (call.GetMethodName() == "obj.Delete") {
      dispatcher.UnregisterCallable(this);
      dispatcher.AddDeferredDeletion(this);
      dispatcher.AddDeferredDeletion(this);  // twice: still deleted once
      response.AddBoolParam("return", true);
      if (call.ContainsParam("fail")) ZV_THROW(xFailed, "%s", "failed after asking");
      return;
    }
    EchoCallable::HandleMethodCall(dispatcher, call, response);
  }
};

// The text of "obj.Delete" to handle, failing after the request when fail.
CStr DeleteCallText(int32_t handle, bool fail) {
  ZXRMethodCall call("obj.Delete");
  call.AddIntParam("objectHandle", handle);
  if (fail) call.AddBoolParam("fail", true);
  call.Finish();
  return call.GetText();
}

TEST_F(ZXRDispatcherTest, DeletionWaitsUntilTheResponseIsComplete) {
  int deleted = 0;
  const int32_t handle = dispatcher.RegisterCallable(new SelfDeleting(&deleted));
  const CStr reply = dispatcher.HandleRequestXml(&defaultTarget, DeleteCallText(handle, false).c_str());
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(Str(reply), "<?xml version=\"1.0\"?><methodResponse><params><param name=\"return\"><value><boolean>1"
                        "</boolean></value></param></params></methodResponse>");
  EXPECT_EQ(EchoFailure(&handle).GetCode(), ZVCode::xBadObjectHandle);
}

TEST_F(ZXRDispatcherTest, AFailedCallLeavesDeletionToTheNextCompletedOne) {
  int deleted = 0;
  const int32_t handle = dispatcher.RegisterCallable(new SelfDeleting(&deleted));
  const CStr request = DeleteCallText(handle, true);
  EXPECT_EQ(CaughtFrom([&] { dispatcher.HandleRequestXml(&defaultTarget, request.c_str()); }).GetCode(), ZVCode::xFailed);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(EchoFailure(&handle).GetCode(), ZVCode::xBadObjectHandle);  // does not complete either
  EXPECT_EQ(deleted, 0);
  Echo("completes");
  EXPECT_EQ(deleted, 1);
}

TEST(ZXRDispatcherLife, PendingDeletionsGoWithTheDispatcher) {
  int deleted = 0;
  {
    ZXRDispatcher dispatcher;
    auto* object = new CountedCallable(&deleted);
    dispatcher.RegisterCallable(object);
    dispatcher.AddDeferredDeletion(object);
  }
  EXPECT_EQ(deleted, 1);
}

// Turns its response into a fault itself.
class Faulting : public ZXRCallable {
 public:
  void HandleMethodCall(ZXRDispatcher&, ZXRMethodCall&, ZXRMethodResponse& response) override {
    response.SetFault("own fault");
  }
};

TEST_F(ZXRDispatcherTest, AResponseTurnedIntoAFaultIsLeftAsItIs) {
  Faulting target;
  ZXRMethodResponse expected;
  expected.SetFault("own fault");
  EXPECT_EQ(Str(dispatcher.HandleRequestXml(&target, EchoCallText("x", "").c_str())), Str(expected.GetText()));
}

// --- the stream path -----------------------------------------------------------------

// Hands out a text in pieces of a fixed size.
struct PieceReader {
  std::string text;
  size_t pieceSize;
  size_t at = 0;
  int calls = 0;

  static bool Read(char* buffer, int32_t* count, int32_t maximum, void* context) {
    auto* self = static_cast<PieceReader*>(context);
    ++self->calls;
    const size_t n = std::min({self->pieceSize, static_cast<size_t>(maximum), self->text.size() - self->at});
    std::memcpy(buffer, self->text.data() + self->at, n);
    self->at += n;
    *count = static_cast<int32_t>(n);
    return n > 0;
  }
};

TEST_F(ZXRDispatcherTest, StreamedRequestsAreParsedPieceByPiece) {
  const std::string value(10000, 'v');
  PieceReader reader{Str(EchoCallText("test.Echo", value.c_str())), 7};
  const CStr reply = dispatcher.HandleRequestStream(&defaultTarget, PieceReader::Read, &reader);
  ZXRMethodResponse response;
  response.Deserialize(reply.c_str());
  EXPECT_EQ(Str(response.GetStringParam("return")), value);

  PieceReader large{Str(EchoCallText("test.Echo", value.c_str())), 100000};
  EXPECT_NO_THROW(dispatcher.HandleRequestStream(&defaultTarget, PieceReader::Read, &large));
  EXPECT_EQ(large.calls, 4);  // 4095, 4095, the rest, the end

  PieceReader bad{"<methodCall><methodName>m</methodName><params></params></methodCall><junk", 20};
  const ZVException e = CaughtFrom([&] { dispatcher.HandleRequestStream(&defaultTarget, PieceReader::Read, &bad); });
  EXPECT_EQ(e.GetCode(), ZVCode::xXMLParseFailed);
  // The error names the size of the text fed when it showed: a short body
  // is fed whole at its end.
  EXPECT_EQ(Str(e.GetErrorDetails()), "Parse Error: junk after document element (73 bytes)");

  PieceReader cut{"<methodCall><methodName>m</methodName><params>", 30};
  const ZVException unfinished =
      CaughtFrom([&] { dispatcher.HandleRequestStream(&defaultTarget, PieceReader::Read, &cut); });
  EXPECT_EQ(Str(unfinished.GetErrorDetails()), "Parse Error: no element found (46 bytes)");
}

// An echo call whose params element carries an attribute of n bytes: one
// token spanning n / 4095 reader pieces.
std::string CallWithLongAttribute(size_t n) {
  std::string text = Str(EchoCallText("test.Echo", "v"));
  text.insert(text.find("<params") + 7, " a=\"" + std::string(n, 'a') + "\"");
  return text;
}

// CPU time of this thread, in nanoseconds: other processes on a loaded
// machine do not count.
int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

TEST_F(ZXRDispatcherTest, ParseTimeOfALongTokenGrowsLinearly) {
  // Fed piece by piece, the parser scanned the unfinished attribute again
  // for every piece: 16 times the size took about 90 times as long.
  const auto parse = [&](size_t n) {
    PieceReader reader{CallWithLongAttribute(n), 4095};
    const int64_t start = ThreadCpuNs();
    const CStr reply = dispatcher.HandleRequestStream(&defaultTarget, PieceReader::Read, &reader);
    const int64_t took = ThreadCpuNs() - start;
    ZXRMethodResponse response;
    response.Deserialize(reply.c_str());
    EXPECT_EQ(Str(response.GetStringParam("return")), "v");
    return took;
  };
  int64_t one = INT64_MAX;
  for (int i = 0; i < 3; ++i) one = std::min(one, parse(size_t{1} << 20));
  const int64_t sixteen = std::min(parse(size_t{16} << 20), parse(size_t{16} << 20));
  EXPECT_LT(sixteen, 3 * 16 * one) << "1 MiB: " << one << " ns, 16 MiB: " << sixteen << " ns";
  EXPECT_EQ(dispatcher.GetMemoryBudget().GetHeld(), 0);
}

TEST_F(ZXRDispatcherTest, RequestsOverTheLimitsAreRefusedAndGiveTheirMemoryBack) {
  ZXRDispatcher::Limits limits;
  limits.maxRequestBytes = 1 << 20;
  limits.maxHeldBytes = 4 << 20;
  dispatcher.SetLimits(limits);
  struct Case {
    const char* name;
    std::string text;
    int32_t code;            // 0: answered
    const char* details;     // the start of the refusal's details
  };
  std::string manyElements = Str(EchoCallText("test.Echo", "v"));
  std::string empties;
  for (int i = 0; i < 200000; ++i) empties += "<e/>";  // 800 KB of text, far more as elements
  manyElements.insert(manyElements.find("</params>"), empties);
  const Case cases[] = {
      {"within both limits", CallWithLongAttribute(900000), 0, ""},
      {"longer than one request may be", CallWithLongAttribute(1100000), ZVCode::xOperationAborted,
       "Call refused: the request is larger than the service accepts (1048576 bytes)"},
      {"a small text whose document passes the memory limit", manyElements, ZVCode::xOperationAborted,
       "Call refused: the calls in progress hold the most memory the service gives them (4194304 bytes)"},
      {"not well-formed", "<methodCall>", ZVCode::xXMLParseFailed, "Parse Error: no element found (12 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PieceReader reader{c.text, 4095};
    if (c.code == 0) {
      EXPECT_NO_THROW(dispatcher.HandleRequestStream(&defaultTarget, PieceReader::Read, &reader));
      EXPECT_NO_THROW(dispatcher.HandleRequestXml(&defaultTarget, c.text.c_str()));
    } else {
      const ZVException e =
          CaughtFrom([&] { dispatcher.HandleRequestStream(&defaultTarget, PieceReader::Read, &reader); });
      EXPECT_EQ(e.GetCode(), c.code);
      EXPECT_EQ(Str(e.GetErrorDetails()), c.details);
      const ZVException fromText = CaughtFrom([&] { dispatcher.HandleRequestXml(&defaultTarget, c.text.c_str()); });
      EXPECT_EQ(fromText.GetCode(), c.code);
    }
    EXPECT_EQ(dispatcher.GetMemoryBudget().GetHeld(), 0);
    EXPECT_LE(dispatcher.GetMemoryBudget().GetPeak(), limits.maxHeldBytes);
  }
}

}  // namespace
