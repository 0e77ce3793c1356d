#include "core/ZVPasswordExchange.h"

#include <sodium.h>


#include "core/ZVException.h"

namespace ZVPasswordExchange {

namespace {

constexpr std::string_view kCpaceSuiteDsi = "CPaceRistretto255";
constexpr std::string_view kCpaceKeyDsi = "CPaceRistretto255_ISK";
constexpr std::string_view kCpaceMacLabel = "CPaceMac";
constexpr size_t kSha512BlockBytes = 128;  // SHA-512's input block

// libsodium must be set up once before its first use; sodium_init may be
// called from several threads and again.
void RequireSodiumReady() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) ZV_THROW(xAssertFailed, "%s", "libsodium could not be initialised");
}

const unsigned char* ExchangeOctets(std::string_view data) { return reinterpret_cast<const unsigned char*>(data.data()); }

template <size_t N>
std::string_view ExchangeBytesOf(const std::array<uint8_t, N>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), N);
}

}  // namespace

Bytes PrependLength(std::string_view data) {
  Bytes out;
  size_t length = data.size();
  do {
    const uint8_t low = static_cast<uint8_t>(length & 0x7f);
    length >>= 7;
    out.push_back(static_cast<char>(length != 0 ? low | 0x80 : low));
  } while (length != 0);
  out.append(data);
  return out;
}

Bytes GeneratorString(std::string_view prs, std::string_view ci, std::string_view sid) {
  const Bytes dsi = PrependLength(kCpaceSuiteDsi);
  const Bytes password = PrependLength(prs);
  const size_t used = 1 + dsi.size() + password.size();
  const size_t padding = used < kSha512BlockBytes ? kSha512BlockBytes - used : 0;
  Bytes out = dsi + password;
  out += PrependLength(Bytes(padding, '\0'));
  out += PrependLength(ci);
  out += PrependLength(sid);
  return out;
}

Point CalculateGenerator(std::string_view prs, std::string_view ci, std::string_view sid) {
  RequireSodiumReady();
  const Bytes text = GeneratorString(prs, ci, sid);
  unsigned char hash[crypto_hash_sha512_BYTES];
  crypto_hash_sha512(hash, ExchangeOctets(text), text.size());
  Point generator{};
  crypto_core_ristretto255_from_hash(generator.data(), hash);
  sodium_memzero(hash, sizeof hash);
  return generator;
}

Scalar SampleScalar() {
  RequireSodiumReady();
  Scalar scalar{};
  crypto_core_ristretto255_scalar_random(scalar.data());
  return scalar;
}

Scalar ScalarFromWide(const uint8_t (&wide)[kWideBytes]) {
  RequireSodiumReady();
  Scalar scalar{};
  crypto_core_ristretto255_scalar_reduce(scalar.data(), wide);
  return scalar;
}

bool ScalarMult(const Scalar& scalar, const Point& point, Point& out) {
  RequireSodiumReady();
  // Refuses a point that does not decode and a result that is the neutral
  // element: scalar_mult_vfy's abort cases.
  return crypto_scalarmult_ristretto255(out.data(), scalar.data(), point.data()) == 0;
}

Point Share(const Scalar& scalar, const Point& generator) {
  Point share{};
  if (!ScalarMult(scalar, generator, share)) ZV_THROW(xAssertFailed, "%s", "No share for a zero scalar");
  return share;
}

Bytes Message(const Point& share, std::string_view associatedData) {
  return PrependLength(ExchangeBytesOf(share)) + PrependLength(associatedData);
}

Key SessionKey(std::string_view sid, const Point& secretPoint, std::string_view msgA, std::string_view msgB) {
  RequireSodiumReady();
  Bytes text = PrependLength(kCpaceKeyDsi);
  text += PrependLength(sid);
  text += PrependLength(ExchangeBytesOf(secretPoint));
  text.append(msgA);
  text.append(msgB);
  Key key{};
  crypto_hash_sha512(key.data(), ExchangeOctets(text), text.size());
  sodium_memzero(text.data(), text.size());
  return key;
}

Tag ConfirmationTag(const Key& key, std::string_view message) {
  RequireSodiumReady();
  Bytes labelled(kCpaceMacLabel);
  labelled.append(ExchangeBytesOf(key));
  unsigned char macKey[crypto_hash_sha512_BYTES];
  crypto_hash_sha512(macKey, ExchangeOctets(labelled), labelled.size());
  sodium_memzero(labelled.data(), labelled.size());
  crypto_auth_hmacsha512_state state;
  crypto_auth_hmacsha512_init(&state, macKey, sizeof macKey);
  crypto_auth_hmacsha512_update(&state, ExchangeOctets(message), message.size());
  Tag tag{};
  crypto_auth_hmacsha512_final(&state, tag.data());
  sodium_memzero(macKey, sizeof macKey);
  sodium_memzero(&state, sizeof state);
  return tag;
}

bool CheckConfirmation(const Key& key, std::string_view message, const uint8_t* tag, size_t tagLength) {
  if (tag == nullptr || tagLength != kTagBytes) return false;
  const Tag expected = ConfirmationTag(key, message);
  return crypto_verify_64(expected.data(), tag) == 0;
}

bool DeriveKey(const Scalar& scalar, const Point& peerShare, std::string_view sid, std::string_view msgA,
               std::string_view msgB, Key& key) {
  Point secretPoint{};
  if (!ScalarMult(scalar, peerShare, secretPoint)) return false;
  key = SessionKey(sid, secretPoint, msgA, msgB);
  sodium_memzero(secretPoint.data(), secretPoint.size());
  return true;
}

}  // namespace ZVPasswordExchange
