// The fixture's service as a monitor on the same machine finds it: its
// status file read through the service's data folder, and its local
// endpoint reached with the token from that folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/ZXRException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "net/ZXRHTTPTransport.h"
#include "service/LocalEndpointToken.h"
#include "service/ServiceStatusFile.h"
#include "service/ZVServiceProxy.h"
#include "tests/service/DAVTestSupport.h"
#include "support/ServiceFixture.h"

namespace {

TEST(ServiceFixture, AMonitorReadsTheRunningServicesStatus) {
  REQUIRE_FIXTURE_SERVICE(service);
  // No settings in the fixture's folder yet: the service waits to be configured.
  EXPECT_EQ(3, service.code);
  EXPECT_EQ(CStr("unconfigured"), service.text);
  EXPECT_GT(service.port, 0);
  EXPECT_GT(service.modified, 0);
}

// The monitor's first calls, one connection, through our transport with the
// token the service wrote.
TEST(ServiceFixture, TheLocalEndpointAnswersAMonitorThatHasTheToken) {
  REQUIRE_FIXTURE_SERVICE(service);
  const CStr token = ReadLocalEndpointToken(service.dataFolder);
  ASSERT_FALSE(token.IsEmpty());
  ZXRHTTPTransport transport("127.0.0.1", service.port);
  transport.SetAccessToken(token);
  auto call = [&](ZXRMethodCall& c, ZXRMethodResponse& response) {
    c.Finish();
    transport.Perform(c, response, ZXRTransport::kDefaultTimeout);
  };
  ZXRMethodResponse reply, events;

  // Every connection of the local endpoint is one caller, and other suites
  // talk to this service too: whether a call before "Hello" is refused here
  // depends on who came first (the front's own tests check the refusal).
  ZXRMethodCall hello("Hello");
  hello.AddParam("name", ZVServiceProxy::kProductName);
  hello.AddIntParam("major", ZVServiceProxy::kProtocolMajor);
  hello.AddIntParam("minor", ZVServiceProxy::kProtocolMinor);
  ASSERT_NO_THROW(call(hello, reply));

  ZXRMethodCall retain("ManagerRetain");
  ZXRMethodResponse retained;
  call(retain, retained);
  const int32_t handle = ZXRValue::IntFromValueXml(retained.GetElementForParamByName("objectHandle"));
  EXPECT_GT(handle, 0);

  ZXRMethodCall configured("mgr.IsConfigured");
  configured.AddIntParam("objectHandle", handle);
  ZXRMethodResponse answer;
  call(configured, answer);
  EXPECT_FALSE(ZXRValue::BoolFromValueXml(answer.GetElementForParamByName("return")));

  ZXRMethodCall poll("GetEvents");
  poll.AddIntParam("optionalManagerHandle", handle);
  poll.AddInt64Param("lastLoggerModifiedTime", 0);
  call(poll, events);
  EXPECT_TRUE(events.ContainsParam("events"));
  EXPECT_TRUE(events.ContainsParam("data"));

  ZXRMethodCall release("ManagerRelease");
  ZXRMethodResponse released;
  EXPECT_NO_THROW(call(release, released));
}

TEST(ServiceFixture, WithoutTheRightTokenTheEndpointRefusesBeforeTheBody) {
  REQUIRE_FIXTURE_SERVICE(service);
  ZXRMethodCall call("Ping");
  call.Finish();
  const std::string ping(call.GetText().c_str());
  const std::string wrong(kLocalEndpointTokenLength, 'a');
  for (const char* token : {static_cast<const char*>(nullptr), wrong.c_str()}) {
    RawConnection connection(service.port);
    ASSERT_TRUE(connection.Connected());
    connection.Send(PostRequest("/xmlrpc", ping, "", token));
    EXPECT_EQ(403, connection.Read().status) << (token != nullptr ? "wrong token" : "no token");
  }
  RawConnection connection(service.port);
  connection.Send(PostRequest("/xmlrpc", ping, "", ReadLocalEndpointToken(service.dataFolder).c_str()));
  const RawResponse answer = connection.Read();
  EXPECT_EQ(200, answer.status);
  EXPECT_NE(std::string::npos, answer.body.find("pong"));
}

}  // namespace
