// ZVHelloProof: how a monitor shows the service it knows the account
// password without sending it.
//
// When the settings ask a monitor for the password, the service hands each
// caller a one-time nonce ("GetHelloNonce") and the monitor's "Hello"
// carries a proof: HMAC-SHA-256 over "zorvik-hello-v1:" + nonce, keyed by a
// verifier derived from the password (PBKDF2-HMAC-SHA-256, salt
// "zorvik-monitor-v1:" + the login user name, 100,000 rounds, 32 bytes).
// Both ends use these functions; the password itself never travels.
//
// The configuration lock uses the same verifier: a monitor that asks
// "CheckConfigPassword" with "proof" sends HMAC-SHA-256 over
// "zorvik-configure-v1:" + a nonce of "GetHelloNonce", keyed by the verifier
// of the text the person typed.
//
// The service proves itself first: a monitor's "GetHelloNonce" may carry
// its own "clientNonce", and the answer then holds "serviceProof",
// HMAC-SHA-256 over "zorvik-service-v1:" + clientNonce + nonce keyed by the
// link's service key (the local endpoint's token as its text, or the relay
// link's account verifier). Only a service that holds the key can answer.
//
// "Hello" and "CheckConfigPassword" carry the nonce they answer ("nonce")
// beside their "proof". A proof the service did not check (its turn has not
// come while others guess, or its nonce is stale or used) is refused with
// 75 and result code kNotCheckedStatus, the seconds to wait in the header
// text "Retry-After: N": a monitor then waits and asks again with a fresh
// nonce, never reporting a wrong password.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/CStr.h"

class ZVException;

namespace ZVHelloProof {

inline constexpr int32_t kVerifierRounds = 100000;
inline constexpr int32_t kNonceBytes = 16;     // 32 hex digits
inline constexpr int32_t kProofHexLength = 64;

using Verifier = std::array<uint8_t, 32>;

// The password's verifier for userName.
Verifier MakeVerifier(const char* password, const char* userName);
// 64 lower-case hex digits: the proof for nonce under verifier.
CStr MakeProof(const Verifier& verifier, const char* nonce);
// 64 lower-case hex digits: the configuration lock's proof for nonce.
CStr MakeConfigureProof(const Verifier& verifier, const char* nonce);
// True when proof (any case) is the configuration lock's proof for nonce;
// constant time.
bool CheckConfigureProof(const Verifier& verifier, const char* nonce, const char* proof);
// A fresh nonce from the system's random source: 32 hex digits.
CStr NewNonce();
// True when proof (any case) is the proof for nonce; compared in constant
// time. A proof of the wrong length is false.
bool CheckProof(const Verifier& verifier, const char* nonce, const char* proof);

// The relay link's service key: the 32 bytes of the account password's
// verifier for the account's user name. The service holds it from its
// configured account; a monitor makes it from the password typed at login.
CStr AccountServiceKey(const char* password, const char* accountUserName);

// 64 lower-case hex digits: the service's proof for clientNonce and nonce
// under the key's bytes.
CStr MakeServiceProof(const void* key, size_t keyLength, const char* clientNonce, const char* nonce);
// True when proof (any case) is the service's proof; constant time. An
// empty key proves nothing (false).
bool CheckServiceProof(const void* key, size_t keyLength, const char* clientNonce, const char* nonce,
                       const char* proof);

// The result code of a proof refused unchecked.
inline constexpr int32_t kNotCheckedStatus = 429;
// Throws the refusal of a proof not checked: 75, kNotCheckedStatus and
// "Retry-After: seconds"; why ends the details.
[[noreturn]] void ThrowNotChecked(int32_t seconds, const char* why);
// The seconds such a refusal asks to wait (0 or more), searched through the
// chain; -1 when e is no such refusal.
int32_t NotCheckedWait(const ZVException& e);

}  // namespace ZVHelloProof
