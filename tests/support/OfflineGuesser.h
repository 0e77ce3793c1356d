// OfflineGuesser: a party that took part in password handshakes without
// the password (it holds the link's key: the local endpoint's token, or the
// account's relay key) and now tries a word list offline against what the
// other side sent. It knows every formula the handshake ever used with a
// nonce: HMAC-SHA-256 under the guess's verifier over "zorvik-service-v1:"
// + client nonce + nonce (the service's old proof), "zorvik-hello-v1:" +
// nonce (the monitor's old proof) and "zorvik-configure-v1:" + nonce (the
// lock's), each compared with every value it saw. A handshake whose
// replies let it confirm a guess this way is an offline oracle. Written
// from the formulas, with OpenSSL, not from the product's code.
#ifndef ZORVIK_TESTS_SUPPORT_OFFLINEGUESSER_H
#define ZORVIK_TESTS_SUPPORT_OFFLINEGUESSER_H

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

class OfflineGuesser {
 public:
  // A value the other side sent (a parameter's text, a fault's details).
  void Saw(const std::string& value) { values_.push_back(Lower(value)); }
  // A nonce of a handshake, either side's.
  void Nonce(const std::string& nonce) { nonces_.push_back(nonce); }
  // The client nonce the guesser (or the monitor) sent.
  void ClientNonce(const std::string& clientNonce) { clientNonces_.push_back(clientNonce); }

  // The verifier of a guess: PBKDF2-HMAC-SHA-256, salt "zorvik-monitor-v1:"
  // + account, 100,000 rounds, 32 bytes.
  static std::array<uint8_t, 32> Verifier(const std::string& guess, const std::string& account) {
    const std::string salt = "zorvik-monitor-v1:" + account;
    std::array<uint8_t, 32> out{};
    PKCS5_PBKDF2_HMAC(guess.data(), static_cast<int>(guess.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), 100000, EVP_sha256(), static_cast<int>(out.size()), out.data());
    return out;
  }

  // Whether any value seen is one of the formulas under guess's verifier.
  bool Confirms(const std::string& guess, const std::string& account) const {
    const std::array<uint8_t, 32> key = Verifier(guess, account);
    std::vector<std::string> candidates;
    for (const std::string& nonce : nonces_) {
      candidates.push_back(Hmac(key, "zorvik-hello-v1:" + nonce));
      candidates.push_back(Hmac(key, "zorvik-configure-v1:" + nonce));
      for (const std::string& clientNonce : clientNonces_) {
        candidates.push_back(Hmac(key, "zorvik-service-v1:" + clientNonce + nonce));
      }
    }
    for (const std::string& value : values_) {
      if (std::find(candidates.begin(), candidates.end(), value) != candidates.end()) return true;
    }
    return false;
  }
  // The guesses of words that Confirms.
  std::vector<std::string> Found(const std::vector<std::string>& words, const std::string& account) const {
    std::vector<std::string> found;
    for (const std::string& word : words) {
      if (Confirms(word, account)) found.push_back(word);
    }
    return found;
  }
  size_t ValuesSeen() const { return values_.size(); }

 private:
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  static std::string Hmac(const std::array<uint8_t, 32>& key, const std::string& message) {
    unsigned char digest[32];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), digest, &length);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
      hex.push_back(kDigits[digest[i] >> 4]);
      hex.push_back(kDigits[digest[i] & 15]);
    }
    return hex;
  }

  std::vector<std::string> values_;
  std::vector<std::string> nonces_;
  std::vector<std::string> clientNonces_;
};

#endif  // ZORVIK_TESTS_SUPPORT_OFFLINEGUESSER_H
