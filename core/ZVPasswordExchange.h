// ZVPasswordExchange: a password-authenticated key exchange, so that two
// parties who share a password (or a key derived from one) learn whether
// the other holds it too without anything they send letting a third party,
// or a party playing either side, test guesses of it offline. Each run
// tests at most one guess of whoever is playing a part, and only online.
//
// The construction is CPace (draft-irtf-cfrg-cpace-21, cipher suite
// CPACE-RISTR255-SHA512, initiator-responder setting) built from libsodium:
// the generator is crypto_core_ristretto255_from_hash of the SHA-512 of the
// generator string, shares and the secret point come from
// crypto_scalarmult_ristretto255 (which refuses invalid encodings and the
// neutral element), the key ISK is the SHA-512 of
// prefix_free_cat(DSI "_ISK", sid, K) || MSGa || MSGb. Key confirmation
// follows the draft's recommendation: mac_key = SHA-512("CPaceMac" || ISK),
// each side's tag is HMAC-SHA-512(mac_key, the message it sent).
//
// The functions are pure: callers keep their scalar, draw it with
// SampleScalar or derive it (ScalarFromWide) from secret material, and never
// use one scalar for two runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ZVPasswordExchange {

inline constexpr size_t kPointBytes = 32;
inline constexpr size_t kScalarBytes = 32;
inline constexpr size_t kWideBytes = 64;  // a hash output reduced to a scalar
inline constexpr size_t kKeyBytes = 64;   // ISK
inline constexpr size_t kTagBytes = 64;

using Point = std::array<uint8_t, kPointBytes>;
using Scalar = std::array<uint8_t, kScalarBytes>;
using Key = std::array<uint8_t, kKeyBytes>;
using Tag = std::array<uint8_t, kTagBytes>;
// Octet strings (std::string holds any bytes).
using Bytes = std::string;

// prepend_len: the LEB128 length of data, then data.
Bytes PrependLength(std::string_view data);
// generator_string(DSI, PRS, CI, sid, 128): DSI, PRS, the zero padding that
// fills SHA-512's first block, CI and sid, each with its length prepended.
Bytes GeneratorString(std::string_view prs, std::string_view ci, std::string_view sid);
// The encoded generator for prs, ci and sid.
Point CalculateGenerator(std::string_view prs, std::string_view ci, std::string_view sid);

// A uniformly random scalar.
Scalar SampleScalar();
// 64 bytes (a hash or MAC output) reduced modulo the group order.
Scalar ScalarFromWide(const uint8_t (&wide)[kWideBytes]);

// scalar_mult_vfy(scalar, point): false when point is no valid encoding or
// the result is the neutral element (the run must then be aborted).
bool ScalarMult(const Scalar& scalar, const Point& point, Point& out);
// The share for scalar under the generator: generator^scalar.
Point Share(const Scalar& scalar, const Point& generator);

// MSGa, MSGb: prefix_free_cat(Y, AD).
Bytes Message(const Point& share, std::string_view associatedData);
// ISK = SHA-512(prefix_free_cat(DSI "_ISK", sid, K) || msgA || msgB), msgA
// the initiator's message.
Key SessionKey(std::string_view sid, const Point& secretPoint, std::string_view msgA, std::string_view msgB);
// The key confirmation tag of the party that sent message.
Tag ConfirmationTag(const Key& key, std::string_view message);
// Whether tag (tagLength bytes) is the tag for message; constant time.
bool CheckConfirmation(const Key& key, std::string_view message, const uint8_t* tag, size_t tagLength);

// Either party's key from its own scalar and the peer's share (K, then
// ISK); msgA and msgB are the initiator's and the responder's messages
// whichever party computes. False when the peer's share is refused.
bool DeriveKey(const Scalar& scalar, const Point& peerShare, std::string_view sid, std::string_view msgA,
               std::string_view msgB, Key& key);

}  // namespace ZVPasswordExchange
