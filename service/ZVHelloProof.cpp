#include "service/ZVHelloProof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/ZVException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRParameterized.h"
#include "core/ZXRValue.h"
#include "core/ZorvikUtil.h"

namespace ZVHelloProof {

namespace {

namespace PE = ZVPasswordExchange;

constexpr const char* kSaltPrefix = "zorvik-monitor-v1:";
constexpr std::string_view kHelloExchangeChannel = "zorvik-hello-v2";
constexpr std::string_view kConfigureExchangeChannel = "zorvik-configure-v2";
constexpr std::string_view kHelloScalarLabel = "zorvik-exchange-scalar-v1";

std::string_view HelloChannelOf(Purpose purpose) {
  return purpose == Purpose::Configure ? kConfigureExchangeChannel : kHelloExchangeChannel;
}

std::string_view HelloTextView(const CStr& text) { return std::string_view(text.c_str(), text.Length()); }

std::string HelloSidOf(const Exchange& exchange) {
  return PE::PrependLength(HelloTextView(exchange.clientNonce)) + PE::PrependLength(HelloTextView(exchange.nonce));
}

PE::Point HelloGeneratorOf(const Exchange& exchange) {
  return PE::CalculateGenerator(exchange.prs, HelloChannelOf(exchange.purpose), HelloSidOf(exchange));
}

// The service's scalar of one exchange: nothing is kept between its two
// round trips.
PE::Scalar HelloServiceScalar(const ScalarSecret& secret, const Exchange& exchange) {
  std::string input = PE::PrependLength(kHelloScalarLabel);
  input += PE::PrependLength(HelloChannelOf(exchange.purpose));
  input += PE::PrependLength(HelloTextView(exchange.clientNonce));
  input += PE::PrependLength(HelloTextView(exchange.nonce));
  uint8_t wide[PE::kWideBytes];
  unsigned int length = 0;
  if (HMAC(EVP_sha512(), secret.data(), static_cast<int>(secret.size()),
           reinterpret_cast<const unsigned char*>(input.data()), input.size(), wide, &length) == nullptr ||
      length != sizeof wide) {
    ZV_THROW(xAssertFailed, "%s", "HMAC-SHA-512 failed");
  }
  const PE::Scalar scalar = PE::ScalarFromWide(wide);
  OPENSSL_cleanse(wide, sizeof wide);
  return scalar;
}

// Exactly 2 x N hex digits into bytes; false otherwise.
template <size_t N>
bool ReadHelloHex(const CStr& text, std::array<uint8_t, N>& bytes) {
  if (text.Length() != 2 * N) return false;
  for (size_t i = 0; i < 2 * N; ++i) {
    if (std::isxdigit(static_cast<unsigned char>(text.c_str()[i])) == 0) return false;
  }
  HexDecode(text.c_str(), bytes.data(), N);
  return true;
}

template <size_t N>
CStr HelloHex(const std::array<uint8_t, N>& bytes) {
  return HexEncode(bytes.data(), N);
}

CStr HelloParam(const ZXRParameterized& message, const char* name) {
  return message.ContainsParam(name) ? message.GetStringParam(name) : CStr();
}

bool SameHelloTag(const PE::Key& key, std::string_view message, const CStr& text) {
  PE::Tag tag{};
  return ReadHelloHex(text, tag) && PE::CheckConfirmation(key, message, tag.data(), tag.size());
}

}  // namespace

Verifier MakeVerifier(const char* password, const char* userName) {
  CStr salt(kSaltPrefix);
  salt.Append(userName != nullptr ? userName : "");
  const char* pass = password != nullptr ? password : "";
  Verifier verifier{};
  if (PKCS5_PBKDF2_HMAC(pass, static_cast<int>(std::strlen(pass)), reinterpret_cast<const unsigned char*>(salt.c_str()),
                        static_cast<int>(salt.Length()), kVerifierRounds, EVP_sha256(), static_cast<int>(verifier.size()),
                        verifier.data()) != 1) {
    ZV_THROW(xAssertFailed, "%s", "PBKDF2 failed");
  }
  return verifier;
}

CStr NewNonce() {
  uint8_t bytes[kNonceBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) ZV_THROW(xAssertFailed, "%s", "No random bytes for a nonce");
  return HexEncode(bytes, sizeof bytes);
}

ScalarSecret NewScalarSecret() {
  ScalarSecret secret{};
  if (RAND_bytes(secret.data(), static_cast<int>(secret.size())) != 1) {
    ZV_THROW(xAssertFailed, "%s", "No random bytes for the exchange's secret");
  }
  return secret;
}

CStr AccountServiceKey(const char* password, const char* accountUserName) {
  const Verifier verifier = MakeVerifier(password, accountUserName);
  return CStr(reinterpret_cast<const char*>(verifier.data()), verifier.size(), 0);
}

std::string ExchangeSecret(const CStr& key, const Verifier* verifier) {
  std::string prs = PE::PrependLength(HelloTextView(key));
  prs += PE::PrependLength(verifier != nullptr
                               ? std::string_view(reinterpret_cast<const char*>(verifier->data()), verifier->size())
                               : std::string_view());
  return prs;
}

Purpose PurposeOf(const ZXRParameterized& call) {
  return HelloParam(call, kPurpose) == kPurposeConfigure ? Purpose::Configure : Purpose::Hello;
}

CStr ServiceShare(const ScalarSecret& secret, const Exchange& exchange) {
  PE::Scalar scalar = HelloServiceScalar(secret, exchange);
  const PE::Point share = PE::Share(scalar, HelloGeneratorOf(exchange));
  OPENSSL_cleanse(scalar.data(), scalar.size());
  return HelloHex(share);
}

bool CheckMonitorConfirmation(const ScalarSecret& secret, const Exchange& exchange, const ZXRParameterized& call,
                              CStr& serviceConfirmation) {
  PE::Point clientShare{};
  if (!ReadHelloHex(HelloParam(call, kClientShare), clientShare)) return false;
  PE::Scalar scalar = HelloServiceScalar(secret, exchange);
  const PE::Point share = PE::Share(scalar, HelloGeneratorOf(exchange));
  const PE::Bytes msgA = PE::Message(share, HelloTextView(exchange.account));
  const PE::Bytes msgB = PE::Message(clientShare, "");
  PE::Key key{};
  const bool derived = PE::DeriveKey(scalar, clientShare, HelloSidOf(exchange), msgA, msgB, key);
  OPENSSL_cleanse(scalar.data(), scalar.size());
  if (!derived || !SameHelloTag(key, msgB, HelloParam(call, kConfirmation))) return false;
  serviceConfirmation = HelloHex(PE::ConfirmationTag(key, msgA));
  OPENSSL_cleanse(key.data(), key.size());
  return true;
}

MonitorExchange::MonitorExchange(Purpose purpose) {
  exchange_.purpose = purpose;
  exchange_.clientNonce = NewNonce();
}

void MonitorExchange::AddRequest(ZXRMethodCall& call) const {
  call.AddParam(kClientNonce, exchange_.clientNonce.c_str());
  if (exchange_.purpose == Purpose::Configure) call.AddParam(kPurpose, kPurposeConfigure);
}

void MonitorExchange::ReadAnswer(const ZXRParameterized& reply) {
  exchange_.nonce = HelloParam(reply, "nonce");
  exchange_.account = HelloParam(reply, "account");
  serviceShare_ = HelloParam(reply, kServiceShare);
  monitorPassword_ = reply.ContainsParam(kMonitorPassword) &&
                     ZXRValue::BoolFromValueXml(reply.GetElementForParamByName(kMonitorPassword));
  if (exchange_.nonce.IsEmpty()) ThrowServiceNotProved();
}

void MonitorExchange::Answer(const CStr& key, const Verifier* verifier) {
  exchange_.prs = ExchangeSecret(key, verifier);
  PE::Point serviceShare{};
  if (!ReadHelloHex(serviceShare_, serviceShare)) ThrowServiceNotProved();
  PE::Scalar scalar = PE::SampleScalar();
  const PE::Point share = PE::Share(scalar, HelloGeneratorOf(exchange_));
  msgA_ = PE::Message(serviceShare, HelloTextView(exchange_.account));
  msgB_ = PE::Message(share, "");
  const bool derived = PE::DeriveKey(scalar, serviceShare, HelloSidOf(exchange_), msgA_, msgB_, key_);
  OPENSSL_cleanse(scalar.data(), scalar.size());
  if (!derived) ThrowServiceNotProved();
  clientShare_ = HelloHex(share);
  confirmation_ = HelloHex(PE::ConfirmationTag(key_, msgB_));
  answered_ = true;
}

void MonitorExchange::AddConfirmation(ZXRMethodCall& call) const {
  call.AddParam("nonce", exchange_.nonce.c_str());
  call.AddParam(kClientNonce, exchange_.clientNonce.c_str());
  call.AddParam(kClientShare, clientShare_.c_str());
  call.AddParam(kConfirmation, confirmation_.c_str());
}

bool MonitorExchange::ServiceConfirmed(const ZXRParameterized& reply) const {
  return answered_ && SameHelloTag(key_, msgA_, HelloParam(reply, kServiceConfirmation));
}

void ThrowNotChecked(int32_t seconds, const char* why) {
  if (seconds < 0) seconds = 0;
  ZVException e(ZVCode::xSettingsPasswordInvalid, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xSettingsPasswordInvalid",
                nullptr, CStrFormat("The password was not checked (%s); try again in %d seconds", why, seconds));
  e.SetResultCode(kNotCheckedStatus);
  e.SetHeaders(CStrFormat("Retry-After: %d", seconds));
  throw e;
}

int32_t NotCheckedWait(const ZVException& e) {
  for (const ZVException* x = &e; x != nullptr; x = x->GetNestedException()) {
    if (x->GetCode() != ZVCode::xSettingsPasswordInvalid || x->GetResultCode() != kNotCheckedStatus) continue;
    const char* header = x->GetHeaders().c_str();
    constexpr const char* kName = "Retry-After: ";
    if (std::strncmp(header, kName, std::strlen(kName)) != 0) continue;
    const long seconds = std::strtol(header + std::strlen(kName), nullptr, 10);
    return seconds < 0 ? 0 : static_cast<int32_t>(std::min<long>(seconds, 3600));
  }
  return -1;
}

void ThrowServiceNotProved() { ZV_THROW(xFailed, "%s", "The service could not prove its identity."); }

}  // namespace ZVHelloProof
