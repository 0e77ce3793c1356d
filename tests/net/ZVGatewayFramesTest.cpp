// The frame side of the relay connection, driven without a network: the
// tests play the receive thread and hand bytes to OnReceiveData.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RelayTestServer.h"
#include "core/ZorvikZipUtil.h"
#include "net/ZVGatewayConnection.h"
#include "support/MemoryLimitedChild.h"
#include "support/RecordingEventSink.h"

namespace {

using Received = RecordingGatewayHandler::Received;

CStr FrameText(const std::string& s) { return CStr(s.data(), s.size(), 0); }

Received Expect(int protocol, int kind, uint32_t id, uint8_t addressByte, const std::string& contents) {
  Received r;
  r.protocol = protocol;
  r.kind = kind;
  r.messageId = id;
  r.address.bytes[15] = addressByte;
  r.contents = contents;
  return r;
}

// A connection that is never connected, with a recording handler for the
// protocols 2 and 3.
struct Receiver {
  Receiver() {
    connection.RegisterMessageHandler(ZVGatewayProtocolText, &handler);
    connection.RegisterMessageHandler(ZVGatewayProtocolMatchmaker, &handler);
  }
  void Feed(const CStr& bytes) { connection.OnReceiveData(bytes.c_str(), bytes.Length()); }
  void Feed(const std::string& bytes) { connection.OnReceiveData(bytes.data(), static_cast<uint32_t>(bytes.size())); }
  // Every cell is back in the pool and nothing waits.
  bool Clean() const {
    return connection.GetPoolFreeCount() == connection.GetPoolTotalCells() && connection.GetPartialMessageCount() == 0;
  }

  ZVGatewayConnection connection;
  RecordingGatewayHandler handler;
};

CStr SingleFrame(uint8_t packet, uint8_t protocol, uint16_t kind, uint32_t id, uint8_t from, const std::string& text) {
  return FrameBytes(MakeHeader(packet, protocol, kind, id, static_cast<uint32_t>(text.size()), from), FrameText(text));
}

// A stream with blanks, a message in two frames, garbage before frames (also
// garbage ending in part of the magic, and garbage whose following magic lands
// among the header bytes already collected), a deflated message, an empty
// one, a frame whose packet number goes backwards, and trailing blanks.
struct SampleStream {
  std::string bytes;
  std::vector<Received> expected;

  SampleStream() {
    const std::string deflatable = [] {
      std::string t;
      for (int i = 0; i < 100; ++i) t += "compressed text " + std::to_string(i) + "\n";
      return t;
    }();
    const CStr deflated = DeflateCStr(FrameText(deflatable));
    auto add = [this](const CStr& b) { bytes.append(b.c_str(), b.Length()); };
    bytes += "   ";
    add(SingleFrame(0, 2, 2, 10, 1, "hello"));
    bytes += "  ";
    add(FrameBytes(MakeHeader(1, 2, 2, 11, 8, 2), FrameText("abcd")));
    add(FrameBytes(MakeHeader(2, 2, 2, 11, 8, 2), FrameText("efgh")));
    bytes += std::string("xyz\xBE\xEF\x00", 6);
    add(SingleFrame(3, 2, 2, 12, 1, "world"));
    bytes += "GARBAGE!";
    add(SingleFrame(4, 3, 8, 13, 3, "matchmaker"));
    add(FrameBytes(MakeHeader(5, 5, 2, 14, deflated.Length(), 1), deflated));
    add(SingleFrame(6, 3, 9, 15, 3, ""));
    add(SingleFrame(2, 2, 2, 16, 1, "backwards"));
    add(SingleFrame(7, 2, 2, 17, 1, std::string("nul\0inside", 10)));
    bytes += "    ";
    expected = {Expect(2, 2, 10, 1, "hello"),
                Expect(2, 2, 11, 2, "abcdefgh"),
                Expect(2, 2, 12, 1, "world"),
                Expect(3, 8, 13, 3, "matchmaker"),
                Expect(2, 2, 14, 1, deflatable),
                Expect(3, 9, 15, 3, ""),
                Expect(2, 2, 17, 1, std::string("nul\0inside", 10))};
  }
};

TEST(ZVGatewayFrames, EverySplitOfTheStreamGivesTheSameMessages) {
  const SampleStream sample;
  {
    Receiver whole;
    whole.Feed(sample.bytes);
    ASSERT_EQ(whole.handler.Messages(), sample.expected);
    EXPECT_TRUE(whole.Clean());
  }
  for (size_t cut = 0; cut <= sample.bytes.size(); ++cut) {
    Receiver r;
    r.Feed(sample.bytes.substr(0, cut));
    r.Feed(sample.bytes.substr(cut));
    ASSERT_EQ(r.handler.Messages(), sample.expected) << "cut at " << cut;
    ASSERT_TRUE(r.Clean()) << "cut at " << cut;
  }
  Receiver byteByByte;
  for (char c : sample.bytes) byteByByte.Feed(std::string(1, c));
  EXPECT_EQ(byteByByte.handler.Messages(), sample.expected);
}

TEST(ZVGatewayFrames, PacketNumbersMustNotGoBackwards) {
  const struct {
    std::vector<uint8_t> numbers;
    std::vector<bool> accepted;
  } cases[] = {
      {{7, 5}, {true, false}},     {{7, 9}, {true, true}},   {{7, 7}, {true, false}},
      {{200, 100}, {true, false}}, {{255, 0}, {true, true}}, {{0, 1, 255, 3, 2}, {true, true, true, true, false}},
  };
  for (const auto& c : cases) {
    Receiver r;
    std::vector<Received> expected;
    for (size_t i = 0; i < c.numbers.size(); ++i) {
      r.Feed(SingleFrame(c.numbers[i], 2, 2, static_cast<uint32_t>(i), 1, "x"));
      if (c.accepted[i]) expected.push_back(Expect(2, 2, static_cast<uint32_t>(i), 1, "x"));
    }
    EXPECT_EQ(r.handler.Messages(), expected) << testing::PrintToString(c.numbers);
    EXPECT_TRUE(r.Clean());
  }
}

TEST(ZVGatewayFrames, PiecesAreJoinedBySenderAndMessageId) {
  Receiver r;
  // Two senders use the same message id; their pieces interleave.
  r.Feed(FrameBytes(MakeHeader(0, 2, 2, 5, 9, 1), FrameText("one-")));
  r.Feed(FrameBytes(MakeHeader(1, 2, 2, 5, 9, 2), FrameText("two-")));
  r.Feed(FrameBytes(MakeHeader(2, 2, 2, 5, 9, 1), FrameText("abc")));
  EXPECT_EQ(r.connection.GetPartialMessageCount(), 2);
  r.Feed(FrameBytes(MakeHeader(3, 2, 2, 5, 9, 2), FrameText("xyz")));
  r.Feed(FrameBytes(MakeHeader(4, 2, 2, 5, 9, 1), FrameText("de")));
  r.Feed(FrameBytes(MakeHeader(5, 2, 2, 5, 9, 2), FrameText("uv")));
  EXPECT_EQ(r.handler.Messages(),
            (std::vector<Received>{Expect(2, 2, 5, 1, "one-abcde"), Expect(2, 2, 5, 2, "two-xyzuv")}));
  EXPECT_TRUE(r.Clean());
}

TEST(ZVGatewayFrames, AtMost32MessagesWaitForTheirPieces) {
  Receiver r;
  uint8_t packet = 0;
  for (uint32_t id = 1; id <= 33; ++id) r.Feed(FrameBytes(MakeHeader(packet++, 2, 2, id, 4, 1), FrameText("ab")));
  EXPECT_EQ(r.connection.GetPartialMessageCount(), 32);
  r.Feed(FrameBytes(MakeHeader(packet++, 2, 2, 2, 4, 1), FrameText("cd")));  // completes id 2
  r.Feed(FrameBytes(MakeHeader(packet++, 2, 2, 1, 4, 1), FrameText("cd")));  // id 1 was dropped: waits anew
  EXPECT_EQ(r.handler.Messages(), (std::vector<Received>{Expect(2, 2, 2, 1, "abcd")}));
  EXPECT_EQ(r.connection.GetPartialMessageCount(), 32);
}

// A stranger on the relay, and the relay's own zero address, announce 32
// messages of 64 MiB and fill each with 3 MiB: what they leave unfinished
// stays within the strangers' budget of 4 MiB (in a child whose address
// space may grow by 64 MiB only, where the limit can be set), and an
// admitted sender's long message still gets through.
TEST(ZVGatewayFrames, StrangersUnfinishedMessagesStayWithinTheirBudget) {
  constexpr uint8_t kGuest = 1;
  constexpr uint32_t kFill = 3u << 20;
  for (const uint8_t kStranger : {uint8_t{0x77}, uint8_t{0}}) {
    const auto flood = [&] {
      Receiver r;
      r.connection.SetSenderAdmission([](const ZVGatewayAddress& sender) { return sender.bytes[15] == kGuest; });
      const std::string payload(ZVGatewayMessage::kMaxPayloadLength, 'x');
      uint8_t packet = 0;
      int64_t mostHeld = 0;
      for (uint32_t id = 1; id <= 32; ++id) {
        for (uint32_t sent = 0; sent < kFill; sent += static_cast<uint32_t>(payload.size())) {
          r.Feed(FrameBytes(MakeHeader(packet++, 2, 2, id, ZVGatewayConnection::kMaxMessageLength, kStranger),
                            FrameText(payload)));
          mostHeld = std::max(mostHeld, r.connection.GetPartialMessageBytes(true));
        }
      }
      if (mostHeld > ZVGatewayConnection::kUnadmittedPartialBytes) return 1;
      // The guest's message of three full frames and a short one.
      const uint32_t length = 3 * ZVGatewayMessage::kMaxPayloadLength + 5;
      for (int piece = 0; piece < 3; ++piece) {
        r.Feed(FrameBytes(MakeHeader(packet++, 2, 2, 900, length, kGuest), FrameText(payload)));
      }
      r.Feed(FrameBytes(MakeHeader(packet++, 2, 2, 900, length, kGuest), FrameText("tail!")));
      const std::vector<Received> messages = r.handler.Messages();
      if (messages.size() != 1 || messages[0].contents.size() != length || messages[0].address.bytes[15] != kGuest) {
        return 2;
      }
      return 0;
    };
    if (MemoryLimitEnforced()) {
      EXPECT_EQ(RunWithMemoryLimit(64 << 20, flood), 0) << "sender " << int{kStranger};
    } else {
      // A sanitizer keeps freed memory in quarantine: the connection's own
      // count of the bytes held stands in for the limit.
      EXPECT_EQ(flood(), 0) << "sender " << int{kStranger};
    }
  }
}

// With admission set, a sender not admitted gets what a handshake needs:
// its messages of one plain frame. Its deflated ones (here 8 MiB of zeros
// in 8 KB) and those of several frames are dropped unread; the relay's
// zero address has its pieces joined but nothing inflated; an admitted
// sender has both.
TEST(ZVGatewayFrames, StrangersGetOnlyPlainSingleFrames) {
  constexpr uint8_t kGuest = 1;
  const CStr bomb = DeflateCStr(FrameText(std::string(8u << 20, '\0')));
  ASSERT_LE(bomb.Length(), ZVGatewayMessage::kMaxPayloadLength);
  const CStr small = DeflateCStr(FrameText(std::string(600, 'z')));
  const struct {
    uint8_t from;
    bool multiFrameJoined;
    bool inflated;
  } cases[] = {{0x77, false, false}, {0, true, false}, {kGuest, true, true}};
  for (const auto& c : cases) {
    Receiver r;
    r.connection.SetSenderAdmission([](const ZVGatewayAddress& sender) { return sender.bytes[15] == kGuest; });
    r.Feed(SingleFrame(0, 2, 2, 1, c.from, "plain"));
    r.Feed(FrameBytes(MakeHeader(1, 2, 2, 2, 6, c.from), FrameText("abc")));
    r.Feed(FrameBytes(MakeHeader(2, 2, 2, 2, 6, c.from), FrameText("def")));
    r.Feed(FrameBytes(MakeHeader(3, 5, 2, 3, small.Length(), c.from), small));
    if (c.from != kGuest) r.Feed(FrameBytes(MakeHeader(4, 5, 2, 4, bomb.Length(), c.from), bomb));
    std::vector<Received> expected = {Expect(2, 2, 1, c.from, "plain")};
    if (c.multiFrameJoined) expected.push_back(Expect(2, 2, 2, c.from, "abcdef"));
    if (c.inflated) expected.push_back(Expect(2, 2, 3, c.from, std::string(600, 'z')));
    EXPECT_EQ(r.handler.Messages(), expected) << "sender " << int{c.from};
    EXPECT_TRUE(r.Clean()) << "sender " << int{c.from};
  }
}

// Anyone can send payloads that begin with a NUL byte: the warning about
// them is written once per connection, not once per frame.
TEST(ZVGatewayFrames, TheNulPayloadWarningIsWrittenOnce) {
  Receiver r;
  testing::internal::CaptureStderr();
  for (uint8_t packet = 0; packet < 5; ++packet) r.Feed(SingleFrame(packet, 2, 2, packet, 0x77, std::string("\0x", 2)));
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.handler.Messages().size(), 5u);
  size_t count = 0;
  for (size_t at = written.find("WARNING: Appending 0 byte"); at != std::string::npos;
       at = written.find("WARNING: Appending 0 byte", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1u) << written;
}

// Unfinished messages of admitted senders and of the others are counted
// apart: 40 tiny ones from the zero address (which are kept, within the
// strangers' budget) and 40 from a stranger (which are not) displace
// neither an admitted sender's message of three frames nor each other's
// own limit of 32.
TEST(ZVGatewayFrames, OthersUnfinishedMessagesNeverDisplaceAGuests) {
  constexpr uint8_t kGuest = 1;
  Receiver r;
  r.connection.SetSenderAdmission([](const ZVGatewayAddress& sender) { return sender.bytes[15] == kGuest; });
  uint8_t packet = 0;
  const auto others = [&](uint32_t firstId) {
    for (uint32_t id = firstId; id < firstId + 40; ++id) {
      r.Feed(FrameBytes(MakeHeader(packet++, 2, 2, id, 10, 0), FrameText("x")));
      r.Feed(FrameBytes(MakeHeader(packet++, 2, 2, id, 10, 0x77), FrameText("x")));
    }
  };
  r.Feed(FrameBytes(MakeHeader(packet++, 2, 2, 900, 9, kGuest), FrameText("one")));
  others(1);
  r.Feed(FrameBytes(MakeHeader(packet++, 2, 2, 900, 9, kGuest), FrameText("two")));
  others(100);
  EXPECT_EQ(r.connection.GetPartialMessageCount(), 1 + ZVGatewayConnection::kMaxPartialMessages);
  r.Feed(FrameBytes(MakeHeader(packet++, 2, 2, 900, 9, kGuest), FrameText("six")));
  EXPECT_EQ(r.handler.Messages(), (std::vector<Received>{Expect(2, 2, 900, kGuest, "onetwosix")}));
  EXPECT_EQ(r.connection.GetPartialMessageCount(), ZVGatewayConnection::kMaxPartialMessages);
}

// Outside input that contradicts itself is dropped, and its cells return.
TEST(ZVGatewayFrames, InconsistentMessagesAreDropped) {
  ScopedRecordingEvents events(3);
  const CStr corrupt = [] {
    CStr packed = DeflateCStr(FrameText(std::string(2000, 'q')));
    std::string s(packed.c_str(), packed.Length());
    s[s.size() / 2] = static_cast<char>(s[s.size() / 2] ^ 0x33);
    return FrameText(s);
  }();
  const CStr truncated = [] {
    CStr packed = DeflateCStr(FrameText(std::string(2000, 'q')));
    return CStr(packed.c_str(), packed.Length() - 3, 0);
  }();
  const struct {
    const char* what;
    std::vector<CStr> frames;
  } cases[] = {
      {"payload longer than the message", {FrameBytes(MakeHeader(0, 2, 2, 1, 2, 1), FrameText("abcd"))}},
      {"pieces longer than the message",
       {FrameBytes(MakeHeader(0, 2, 2, 1, 6, 1), FrameText("abcd")),
        FrameBytes(MakeHeader(1, 2, 2, 1, 6, 1), FrameText("efgh"))}},
      {"a message over the length limit",
       {FrameBytes(MakeHeader(0, 2, 2, 1, ZVGatewayConnection::kMaxMessageLength + 1, 1), FrameText("abcd"))}},
      {"a corrupt deflate stream", {FrameBytes(MakeHeader(0, 5, 2, 1, corrupt.Length(), 1), corrupt)}},
      {"a truncated deflate stream", {FrameBytes(MakeHeader(0, 5, 2, 1, truncated.Length(), 1), truncated)}},
      {"a response nobody waits for", {SingleFrame(0, 2, 3, 1, 1, "<methodResponse/>")}},
  };
  for (const auto& c : cases) {
    Receiver r;
    for (const CStr& frame : c.frames) r.Feed(frame);
    EXPECT_TRUE(r.handler.Messages().empty()) << c.what;
    EXPECT_TRUE(r.Clean()) << c.what;
    EXPECT_EQ(r.connection.GetResponseCount(), 0) << c.what;
  }
  int decompressReports = 0;
  for (const auto& report : events.events().Reports()) {
    if (report.message == "Error decompressing gateway message.") {
      ++decompressReports;
      EXPECT_EQ(report.code, ZVCode::xDeflateError);
      EXPECT_EQ(report.frames.back(), "ZVGatewayConnection::HandleReceivedMessage");
    }
  }
  EXPECT_EQ(decompressReports, 2);
}

TEST(ZVGatewayFrames, CorruptionIsTraced) {
  ScopedRecordingEvents events(3);
  Receiver r;
  r.Feed(std::string("JUNK!"));
  r.Feed(SingleFrame(0, 2, 2, 1, 1, "after a dropped piece"));
  r.Feed(std::string("JUNK!") + std::string(SingleFrame(1, 2, 2, 2, 1, "after junk in the same piece").c_str(), 64));
  auto has = [&](const char* line) {
    for (const std::string& l : events.events().Lines()) {
      if (l == std::string(line) + "\n") return true;
    }
    return false;
  };
  EXPECT_TRUE(has("Gateway corruption detected, data dropped"));
  EXPECT_TRUE(has("Gateway corruption detected, stream resync successful"));
  EXPECT_EQ(r.handler.Messages(), (std::vector<Received>{Expect(2, 2, 1, 1, "after a dropped piece"),
                                                         Expect(2, 2, 2, 1, "after junk in the same piece")}));
}

TEST(ZVGatewayFrames, RandomBytesNeverHideTheNextFrame) {
  std::mt19937 generator(42);
  std::string noise(20000, '\0');
  for (char& c : noise) c = static_cast<char>(generator());
  Receiver r;
  r.Feed(noise);
  r.Feed(SingleFrame(0, 2, 2, 77, 1, "still here"));
  ASSERT_FALSE(r.handler.Messages().empty());
  EXPECT_EQ(r.handler.Messages().back(), Expect(2, 2, 77, 1, "still here"));
}

class ThrowingHandler : public ZVGatewayMessageHandler {
 public:
  void OnGatewayMessage(ZVGatewayConnection&, ZVGatewayMessage&) override { ZV_THROW(xFailed, "%s", "handler broke"); }
};

TEST(ZVGatewayFrames, AFailingHandlerIsReportedAndTheOthersStillRun) {
  ScopedRecordingEvents events(2);
  ThrowingHandler thrower;
  ZVGatewayConnection connection;
  RecordingGatewayHandler recorder;
  connection.RegisterMessageHandler(2, &thrower);
  connection.RegisterMessageHandler(2, &thrower);  // already there: not added twice
  connection.RegisterMessageHandler(2, &recorder);
  const CStr frame = SingleFrame(0, 2, 2, 1, 1, "x");
  connection.OnReceiveData(frame.c_str(), frame.Length());
  EXPECT_EQ(recorder.Messages().size(), 1u);
  const auto reports = events.events().Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "Error");
  EXPECT_EQ(reports[0].details, "handler broke");
  EXPECT_EQ(reports[0].frames.back(), "ZVGatewayConnection::HandleReceivedMessage");
}

TEST(ZVGatewayFrames, TextsAbove512BytesAreDeflated) {
  const ZVGatewayAddress to;
  for (uint32_t length : {0u, 512u, 513u, 100000u}) {
    const std::string text(length, 'k');
    ZVGatewayMessage message(to, ZVGatewayProtocolText, ZVGatewayKindRequest, FrameText(text));
    EXPECT_EQ(message.magic, ZVGatewayMessage::kMagic);
    EXPECT_EQ(message.headerLength, 36);
    EXPECT_EQ(message.composedLength, message.contents.Length());
    if (length <= 512) {
      EXPECT_EQ(message.protocol, ZVGatewayProtocolText) << length;
      EXPECT_EQ(std::string(message.contents.View()), text);
    } else {
      EXPECT_EQ(message.protocol, ZVGatewayProtocolDeflatedText) << length;
      EXPECT_EQ(std::string(InflateCStr(message.contents).View()), text);
    }
  }
  // Only texts are deflated.
  ZVGatewayMessage control(to, ZVGatewayProtocolMatchmaker, 8, FrameText(std::string(1000, 'm')));
  EXPECT_EQ(control.protocol, ZVGatewayProtocolMatchmaker);
  EXPECT_EQ(control.composedLength, 1000u);
}

TEST(ZVGatewayFrames, AddressesReadAndWriteAsHex) {
  ZVGatewayAddress a;
  EXPECT_TRUE(a.IsZero());
  EXPECT_TRUE(a.FromHex("00112233445566778899AABBCCDDEEff", 32));
  EXPECT_EQ(std::string(a.ToHex().View()), "00112233445566778899aabbccddeeff");
  EXPECT_FALSE(a.IsZero());
  ZVGatewayAddress b = a;
  EXPECT_FALSE(b.FromHex("00112233445566778899aabbccddeeg0", 32));
  EXPECT_FALSE(b.FromHex("0011", 4));
  EXPECT_EQ(b, a);
}

}  // namespace
