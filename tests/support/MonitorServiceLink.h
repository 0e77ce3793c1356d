// A monitor's link to a service running on this machine, made the way the
// monitor makes it: the endpoint's token read from the service's data folder,
// the process's transport pointed at 127.0.0.1 and the service's port, a
// "Hello" (after the password exchange when a password is given), and a manager proxy
// that has retained the service's manager. The end releases the manager
// ("ManagerRelease") and takes the transport away again.
//
// The transport keeps one connection, and the service keeps the "Hello" per
// connection: calls through a link come from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "core/CStr.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "net/ZXRHTTPTransport.h"
#include "service/LocalEndpointToken.h"
#include "core/ZXRValue.h"
#include "service/ZVHelloProof.h"
#include "service/ZVManagerProxy.h"
#include "service/ZVServiceProxy.h"

class MonitorServiceLink {
 public:
  // Throws the ZVException of a failed step (no token: 109 from the
  // endpoint's refusal; a refused "Hello" its fault). password and userName
  // (the account's) make the "Hello" carry the exchange's confirmation.
  MonitorServiceLink(const CStr& dataFolder, int32_t port, ZorvikManagerEvents* sink = nullptr,
                     const char* password = nullptr, const char* userName = nullptr) {
    auto* transport = new ZXRHTTPTransport("127.0.0.1", port);
    const CStr token = ReadLocalEndpointToken(dataFolder);
    if (!token.IsEmpty()) transport->SetAccessToken(token);
    SetTransport(transport);
    ZXRMethodCall hello("Hello");
    hello.AddParam("name", ZVServiceProxy::kProductName);
    hello.AddIntParam("major", ZVServiceProxy::kProtocolMajor);
    hello.AddIntParam("minor", ZVServiceProxy::kProtocolMinor);
    ZVHelloProof::MonitorExchange exchange;
    if (password != nullptr) {
      ZXRMethodCall nonceCall("GetHelloNonce");
      exchange.AddRequest(nonceCall);
      ZXRMethodResponse nonceReply;
      Perform(nonceCall, nonceReply);
      exchange.ReadAnswer(nonceReply);
      const ZVHelloProof::Verifier verifier = ZVHelloProof::MakeVerifier(password, userName);
      exchange.Answer(token, exchange.NeedsPassword() ? &verifier : nullptr);
      exchange.AddConfirmation(hello);
    }
    ZXRMethodResponse helloReply;
    Perform(hello, helloReply);
    if (password != nullptr && !exchange.ServiceConfirmed(helloReply)) ZVHelloProof::ThrowServiceNotProved();
    manager_ = std::make_unique<ZVManagerProxy>(sink);
    manager_->Retain();
  }
  ~MonitorServiceLink() {
    manager_.reset();  // "ManagerRelease"
    SetTransport(nullptr);
  }
  MonitorServiceLink(const MonitorServiceLink&) = delete;
  MonitorServiceLink& operator=(const MonitorServiceLink&) = delete;

  ZVManagerProxy& Manager() { return *manager_; }

  // The configuration lock's exchange for password, as the monitor runs
  // it before its first change: whether the service
  // verified it (from then on the link's changes pass the lock).
  bool ProveConfigurationPassword(const char* password, const char* userName) {
    ZVHelloProof::MonitorExchange exchange(ZVHelloProof::Purpose::Configure);
    ZXRMethodCall nonceCall("GetHelloNonce");
    exchange.AddRequest(nonceCall);
    ZXRMethodResponse nonceReply;
    Perform(nonceCall, nonceReply);
    exchange.ReadAnswer(nonceReply);
    const ZVHelloProof::Verifier verifier = ZVHelloProof::MakeVerifier(password, userName);
    exchange.Answer(CStr(), &verifier);
    ZXRMethodCall check("CheckConfigPassword");
    exchange.AddConfirmation(check);
    ZXRMethodResponse reply;
    Perform(check, reply);
    const bool verified =
        reply.ContainsParam("verified") && ZXRValue::BoolFromValueXml(reply.GetElementForParamByName("verified"));
    return verified && exchange.ServiceConfirmed(reply);
  }

  // One call of the connection protocol through the link (finished here).
  void Perform(ZXRMethodCall& call, ZXRMethodResponse& response) {
    call.Finish();
    GetTransport()->Perform(call, response, ZXRTransport::kDefaultTimeout);
  }

 private:
  std::unique_ptr<ZVManagerProxy> manager_;
};
