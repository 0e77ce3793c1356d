#include "core/platform/CProtectedData.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ZorvikSystemInfo.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

constexpr unsigned char kMagic[5] = {'Z', 'V', 'D', 'P', 1};
constexpr size_t kHeaderSize = sizeof kMagic;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr uint32_t kEntropyWords[2] = {0x7a56d1e3u, 0x2c948b0fu};

// The key bytes for one call, wiped when the call ends.
struct Key {
  unsigned char bytes[kKeySize];
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using ProtectedCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

std::string Join(const CStr& folder, const char* name) {
  std::string path(folder.c_str(), folder.Length());
  if (path.empty() || path.back() != kPathSeparator) path += kPathSeparator;
  return path + name;
}

// Creates the folder and any missing parents, each 0700. 0 or an errno.
int MakeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != kPathSeparator) continue;
    const std::string prefix = folder.substr(0, at);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Reads the key file: 0, ENOENT when there is none, EINVAL when it is not a
// regular file of exactly the key's size, or another errno.
int ReadKey(const std::string& path, Key& key) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  struct stat st {};
  int result = 0;
  if (fstat(fd, &st) != 0) {
    result = errno;
  } else if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeySize)) {
    result = EINVAL;
  } else {
    size_t got = 0;
    while (got < kKeySize) {
      const ssize_t n = read(fd, key.bytes + got, kKeySize - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        result = n < 0 ? errno : EINVAL;
        break;
      }
      got += static_cast<size_t>(n);
    }
  }
  close(fd);
  return result;
}

int WriteWholeBuffer(int fd, const unsigned char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : EIO;
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

// Moves the finished temporary file to its name unless a file holds that name
// already (EEXIST then). File systems without the no-replace rename get a
// hard link, which refuses an existing name the same way.
int PlaceWithoutReplacing(const std::string& temp, const std::string& path) {
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (link(temp.c_str(), path.c_str()) != 0) return errno;
  unlink(temp.c_str());
  return 0;
}

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Writes a new random key file (invariant 1). 0 when this call placed it,
// EEXIST when another one was there first, or another errno.
int CreateKey(const std::string& folder, const std::string& path) {
  Key key;
  if (RAND_bytes(key.bytes, kKeySize) != 1) {
    ERR_clear_error();
    return EIO;
  }
  std::vector<char> temp(path.begin(), path.end());
  const char suffix[] = ".XXXXXX";
  temp.insert(temp.end(), suffix, suffix + sizeof suffix);  // with the terminator
  const int fd = mkostemp(temp.data(), O_CLOEXEC);          // 0600
  if (fd < 0) return errno;
  int result = WriteWholeBuffer(fd, key.bytes, kKeySize);
  if (result == 0 && fsync(fd) != 0) result = errno;
  if (close(fd) != 0 && result == 0) result = errno;
  if (result == 0) result = PlaceWithoutReplacing(temp.data(), path);
  if (result != 0) {
    unlink(temp.data());
    return result;
  }
  SyncFolder(folder);
  return 0;
}

// The account's key, made first when create is set and there is none.
int LoadKey(const CStr& folder, bool create, Key& key) {
  if (folder.IsEmpty()) return ENOENT;
  const std::string folderPath(folder.c_str(), folder.Length());
  const std::string path = Join(folder, kDataProtectionKeyFileName);
  int result = ReadKey(path, key);
  if (result != ENOENT || !create) return result;
  result = MakeFolders(folderPath);
  if (result != 0) return result;
  result = CreateKey(folderPath, path);
  if (result != 0 && result != EEXIST) return result;
  return ReadKey(path, key);
}

// AES-256-GCM over n bytes of in into out, with the blob's header (which the
// nonce follows) and the entropy as associated data. Encrypting writes the
// tag; decrypting checks it and fails on any difference.
bool RunGcm(bool encrypt, const Key& key, const unsigned char* header, const CStr& entropy, const unsigned char* in,
            size_t n, unsigned char* out, unsigned char* tag) {
  ProtectedCipherCtx ctx(EVP_CIPHER_CTX_new());
  int written = 0;
  const auto* extra = reinterpret_cast<const unsigned char*>(entropy.c_str());
  const bool started =
      ctx && EVP_CipherInit_ex2(ctx.get(), EVP_aes_256_gcm(), key.bytes, header + kHeaderSize, encrypt, nullptr) == 1 &&
      EVP_CipherUpdate(ctx.get(), nullptr, &written, header, static_cast<int>(kHeaderSize)) == 1 &&
      (entropy.IsEmpty() ||
       EVP_CipherUpdate(ctx.get(), nullptr, &written, extra, static_cast<int>(entropy.Length())) == 1) &&
      EVP_CipherUpdate(ctx.get(), out, &written, in, static_cast<int>(n)) == 1;
  if (!started) return false;
  int tail = 0;
  if (encrypt) {
    return EVP_CipherFinal_ex(ctx.get(), out + written, &tail) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
  }
  return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
         EVP_CipherFinal_ex(ctx.get(), out + written, &tail) == 1;
}

}  // namespace

CStr ZorvikDataProtectionOptions::DefaultKeyFolder() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg != nullptr && xdg[0] == kPathSeparator) {
    base = xdg;
  } else {
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] != kPathSeparator) {
      struct passwd pw {};
      struct passwd* found = nullptr;
      char buffer[4096];
      if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr) home = found->pw_dir;
    }
    if (home == nullptr || home[0] != kPathSeparator) return CStr();
    base = Join(CStr(home), ".config");
  }
  return CStr(Join(CStr(base), "zorvik"));
}

CStr ZorvikDataProtectionOptions::DefaultEntropy() {
  unsigned char bytes[8];
  for (int w = 0; w < 2; ++w) {
    for (int i = 0; i < 4; ++i) bytes[w * 4 + i] = static_cast<unsigned char>(kEntropyWords[w] >> (8 * i));
  }
  return CStr(reinterpret_cast<const char*>(bytes), sizeof bytes, 0);
}

ZorvikDataProtectionOptions ZorvikDataProtectionOptions::ForService() {
  ZorvikDataProtectionOptions options;
  options.keyFolder = GetServiceDataFolder();
  if (options.keyFolder.IsEmpty()) options.keyFolder = kServiceDataFolder;
  return options;
}

CProtectedData::CProtectedData(const void* data, size_t length, const ZorvikDataProtectionOptions& options)
    : data_(static_cast<const unsigned char*>(data)), length_(length), options_(options) {}

bool CProtectedData::Fail(int error) {
  ERR_clear_error();
  output_.Empty();
  error_ = error;
  return false;
}

CStr CProtectedData::KeyFolder() const {
  return options_.keyFolder.IsEmpty() ? ZorvikDataProtectionOptions::DefaultKeyFolder() : options_.keyFolder;
}

bool CProtectedData::ProtectedDataBlob(const char* /*description*/) {
  output_.Empty();
  if (length_ > static_cast<size_t>(INT_MAX) - kHeaderSize - kNonceSize - kTagSize) return Fail(EFBIG);
  Key key;
  if (const int e = LoadKey(KeyFolder(), true, key); e != 0) return Fail(e);

  const size_t total = kHeaderSize + kNonceSize + length_ + kTagSize;
  CStr blob;
  auto* out = reinterpret_cast<unsigned char*>(blob.Reserve(static_cast<uint32_t>(total)));
  memcpy(out, kMagic, kHeaderSize);
  unsigned char* nonce = out + kHeaderSize;
  unsigned char* body = nonce + kNonceSize;
  if (RAND_bytes(nonce, kNonceSize) != 1) return Fail(EIO);

  if (!RunGcm(true, key, out, options_.entropy, data_, length_, body, body + length_)) return Fail(EIO);
  blob.ReleaseBuffer(static_cast<int32_t>(total));
  output_ = blob;
  error_ = 0;
  return true;
}

bool CProtectedData::UnprotectData() {
  output_.Empty();
  if (length_ < kHeaderSize + kNonceSize + kTagSize || memcmp(data_, kMagic, kHeaderSize) != 0 ||
      length_ > static_cast<size_t>(INT_MAX)) {
    return Fail(EBADMSG);
  }
  Key key;
  if (const int e = LoadKey(KeyFolder(), false, key); e != 0) return Fail(e);

  const unsigned char* nonce = data_ + kHeaderSize;
  const unsigned char* body = nonce + kNonceSize;
  const size_t bodyLength = length_ - kHeaderSize - kNonceSize - kTagSize;
  unsigned char tag[kTagSize];
  memcpy(tag, body + bodyLength, kTagSize);

  CStr plain;
  auto* out = reinterpret_cast<unsigned char*>(plain.Reserve(static_cast<uint32_t>(bodyLength)));
  if (!RunGcm(false, key, data_, options_.entropy, body, bodyLength, out, tag)) {
    OPENSSL_cleanse(out, bodyLength);
    return Fail(EBADMSG);
  }
  plain.ReleaseBuffer(static_cast<int32_t>(bodyLength));
  output_ = plain;
  error_ = 0;
  return true;
}
