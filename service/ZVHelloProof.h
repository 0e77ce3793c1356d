// ZVHelloProof: how a monitor and the service show each other they hold
// the same secret (the link's key and, when the settings ask for it, the
// account password) without sending it, and without anything either sends
// letting whoever plays the other side test guesses of it offline.
//
// The password's verifier is PBKDF2-HMAC-SHA-256 of the password, salt
// "zorvik-monitor-v1:" + the login user name, 100,000 rounds, 32 bytes; the
// settings keep the password and the monitor derives the verifier from what
// the person types, as before. The verifier (and the link's key) is the
// input of a password-authenticated key exchange (ZVPasswordExchange:
// CPace over ristretto255 with SHA-512), two round trips:
//
//   1. "GetHelloNonce" with "clientNonce" (and "purpose" = "configure" for
//      the configuration lock) is answered with "nonce", "account" (the
//      account whose password counts), "monitorPassword" (whether "Hello"
//      needs the password) and "serviceShare", the service's share as the
//      exchange's initiator (64 hex digits). The share is a random group
//      element: it says nothing of the secret.
//   2. "Hello" (or "CheckConfigPassword") carries "nonce", "clientNonce",
//      "clientShare" (the monitor's share) and "confirmation", the monitor's
//      key confirmation tag (128 hex digits). The service checks the tag
//      (throttled: a wrong one is one checked guess) and only then answers
//      with its own tag, "serviceConfirmation". The monitor trusts nothing
//      of a service whose tag it has not checked.
//
// Exchange inputs: PRS = prefix_free_cat(key, verifier) with key the link's
// key (the local endpoint's token, or the relay link's account verifier;
// empty for the configuration lock) and verifier the password's verifier,
// or empty when "monitorPassword" is false; CI is "zorvik-hello-v2" or
// "zorvik-configure-v2"; sid = prefix_free_cat(clientNonce, nonce); the
// service's message carries the account as its associated data, the
// monitor's none. A party that plays either side learns one online guess
// per exchange (whether its own guess was right), never a value to test
// other guesses against.
//
// The service keeps nothing per exchange: its scalar is HMAC-SHA-512 under
// a secret it draws at start over purpose, clientNonce and nonce, reduced
// to a scalar, and the nonce (ZVHelloNonces) proves itself and answers at
// most one checked confirmation.
//
// A confirmation the service did not check (its turn has not come while
// others guess, or its nonce is stale or used) is refused with 75 and
// result code kNotCheckedStatus, the seconds to wait in the header text
// "Retry-After: N": a monitor then waits and asks again with a fresh nonce,
// never reporting a wrong password.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CStr.h"
#include "core/ZVPasswordExchange.h"

class ZVException;
class ZXRMethodCall;
class ZXRParameterized;

namespace ZVHelloProof {

inline constexpr int32_t kVerifierRounds = 100000;
inline constexpr int32_t kNonceBytes = 16;  // 32 hex digits
// The longest "clientNonce" the service takes.
inline constexpr size_t kMaxClientNonceLength = 64;

// Wire names.
inline constexpr const char* kClientNonce = "clientNonce";
inline constexpr const char* kPurpose = "purpose";
inline constexpr const char* kPurposeConfigure = "configure";
inline constexpr const char* kServiceShare = "serviceShare";
inline constexpr const char* kMonitorPassword = "monitorPassword";
inline constexpr const char* kClientShare = "clientShare";
inline constexpr const char* kConfirmation = "confirmation";
inline constexpr const char* kServiceConfirmation = "serviceConfirmation";

using Verifier = std::array<uint8_t, 32>;
// The service's secret its scalars are derived from.
using ScalarSecret = std::array<uint8_t, 32>;

enum class Purpose { Hello, Configure };

// The password's verifier for userName.
Verifier MakeVerifier(const char* password, const char* userName);
// A fresh nonce from the system's random source: 32 hex digits.
CStr NewNonce();
// A fresh secret for the service's scalars.
ScalarSecret NewScalarSecret();

// The relay link's service key: the 32 bytes of the account password's
// verifier for the account's user name. The service holds it from its
// configured account; a monitor makes it from the password typed at login.
CStr AccountServiceKey(const char* password, const char* accountUserName);

// What both sides feed one exchange.
struct Exchange {
  Purpose purpose = Purpose::Hello;
  CStr clientNonce;
  CStr nonce;
  CStr account;
  std::string prs;  // ExchangeSecret
};
// PRS: prefix_free_cat(key, the verifier's bytes or nothing).
std::string ExchangeSecret(const CStr& key, const Verifier* verifier);
// The purpose a "GetHelloNonce" asks for.
Purpose PurposeOf(const ZXRParameterized& call);

// The service's side. Its share for the first answer (64 hex digits).
CStr ServiceShare(const ScalarSecret& secret, const Exchange& exchange);
// Checks the monitor's "clientShare" and "confirmation" of call; true with
// serviceConfirmation (128 hex digits) when the monitor's tag holds.
bool CheckMonitorConfirmation(const ScalarSecret& secret, const Exchange& exchange, const ZXRParameterized& call,
                              CStr& serviceConfirmation);

// The monitor's side of one exchange.
class MonitorExchange {
 public:
  explicit MonitorExchange(Purpose purpose = Purpose::Hello);
  // The first call's parameters ("clientNonce", and "purpose" for the lock).
  void AddRequest(ZXRMethodCall& call) const;
  // Reads the first answer: the account, whether the password is asked for,
  // and the nonce. Throws 1 "xFailed" "The service could not prove its
  // identity." without a nonce.
  void ReadAnswer(const ZXRParameterized& reply);
  const CStr& GetAccount() const { return exchange_.account; }
  const CStr& GetNonce() const { return exchange_.nonce; }
  const CStr& GetClientNonce() const { return exchange_.clientNonce; }
  bool NeedsPassword() const { return monitorPassword_; }
  // Computes the monitor's share and tag from key and verifier (null: the
  // password is not part of it). Throws 1 "xFailed" "The service could not
  // prove its identity." when the answer held no valid share.
  void Answer(const CStr& key, const Verifier* verifier);
  // Adds "nonce", "clientNonce", "clientShare" and "confirmation".
  void AddConfirmation(ZXRMethodCall& call) const;
  // Whether reply's "serviceConfirmation" is the service's tag for this
  // exchange; constant time.
  bool ServiceConfirmed(const ZXRParameterized& reply) const;

 private:
  Exchange exchange_;
  bool monitorPassword_ = false;
  CStr serviceShare_;
  ZVPasswordExchange::Bytes msgA_;
  ZVPasswordExchange::Bytes msgB_;
  ZVPasswordExchange::Key key_{};
  CStr clientShare_;
  CStr confirmation_;
  bool answered_ = false;
};

// The result code of a confirmation refused unchecked.
inline constexpr int32_t kNotCheckedStatus = 429;
// Throws the refusal of a confirmation not checked: 75, kNotCheckedStatus
// and "Retry-After: seconds"; why ends the details.
[[noreturn]] void ThrowNotChecked(int32_t seconds, const char* why);
// The seconds such a refusal asks to wait (0 or more), searched through the
// chain; -1 when e is no such refusal.
int32_t NotCheckedWait(const ZVException& e);
// 1 "xFailed" "The service could not prove its identity.".
[[noreturn]] void ThrowServiceNotProved();

}  // namespace ZVHelloProof
