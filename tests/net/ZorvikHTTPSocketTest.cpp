// The socket helpers of the local server, on a connected socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/ZVException.h"
#include "net/ZorvikHTTP.h"

namespace {

class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0); }
  void TearDown() override {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  int fds[2] = {-1, -1};
};

TEST_F(SocketPair, ReceiveAnswersDataTimeOutsAndClosedPeers) {
  SocketConnection reader{fds[0], nullptr};
  SocketConnection writer{fds[1], nullptr};
  char buffer[16];
  EXPECT_EQ(recvwithtimeout(reader, buffer, sizeof buffer, 0, false), -1);
  try {
    recvwithtimeout(reader, buffer, sizeof buffer, 0, true);
    ADD_FAILURE() << "no time-out";
  } catch (ZVException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xSocketTimeout);
    EXPECT_EQ(e.GetErrorDetails(), "Connection timeout while waiting for data (0)");
  }
  sendwithtimeout(writer, "hello", 5, 1);
  EXPECT_EQ(recvwithtimeout(reader, buffer, sizeof buffer, 1, true), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  close(fds[1]);
  fds[1] = -1;
  EXPECT_EQ(recvwithtimeout(reader, buffer, sizeof buffer, 1, true), 0);
}

TEST_F(SocketPair, SendingToAClosedPeerIsADisconnect) {
  SocketConnection writer{fds[1], nullptr};
  close(fds[0]);
  fds[0] = -1;
  try {
    sendwithtimeout(writer, "hello", 5, 1);
    ADD_FAILURE() << "sent to nobody";
  } catch (ZVException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xSendDisconnected);
  }
}

TEST_F(SocketPair, SendingIntoAFullSocketTimesOut) {
  SocketConnection writer{fds[1], nullptr};
  const std::string block(1 << 20, 'x');
  try {
    for (int i = 0; i < 64; ++i) sendwithtimeout(writer, block.data(), static_cast<int32_t>(block.size()), 0);
    ADD_FAILURE() << "the peer never filled up";
  } catch (ZVException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xSocketTimeout);
  }
}

TEST(SocketBufferSizes, RefusedSizesAreHalvedDownToTheSmallestAndSmallOnesLeftAlone) {
  int32_t receive = 524288;
  int32_t send = 20000;
  ZorvikHTTP::SetSocketBufferSizes(-1, receive, send);  // every setsockopt fails
  EXPECT_EQ(receive, 8192);                             // 524288 ... 16384 tried, then given up
  EXPECT_EQ(send, 10000);
  int32_t small = 8000;
  int32_t none = 0;
  ZorvikHTTP::SetSocketBufferSizes(-1, small, none);
  EXPECT_EQ(small, 8000);
  EXPECT_EQ(none, 0);

  const int s = socket(AF_INET, SOCK_STREAM, 0);
  int32_t accepted = 65536;
  int32_t sendSize = 65536;
  ZorvikHTTP::SetSocketBufferSizes(s, accepted, sendSize);
  EXPECT_EQ(accepted, 65536);
  EXPECT_EQ(sendSize, 65536);
  close(s);
}

}  // namespace
