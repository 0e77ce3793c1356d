#include "core/MD5Digest.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <openssl/evp.h>

#include "core/ZVException.h"
#include "core/ZorvikUtil.h"

namespace {

constexpr size_t kFileBlockSize = 65536;
constexpr unsigned kDigestSize = 16;

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using ContextPtr = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

// The MD5 implementation, fetched once: an implicit fetch on every start
// would take the provider store's lock each time.
const EVP_MD* MD5Algorithm() {
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  if (md == nullptr) ZV_THROW(xFailed, "%s", "MD5 is not available from OpenSSL");
  return md;
}

EVP_MD_CTX* NewContext() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) ZV_THROW(xFailed, "%s", "Cannot allocate an MD5 context");
  return context;
}

void StartContext(EVP_MD_CTX* context) {
  if (EVP_DigestInit_ex(context, MD5Algorithm(), nullptr) != 1) ZV_THROW(xFailed, "%s", "Cannot start an MD5 digest");
}

void FeedContext(EVP_MD_CTX* context, const void* bytes, size_t count) {
  if (EVP_DigestUpdate(context, bytes, count) != 1) ZV_THROW(xFailed, "%s", "Cannot update an MD5 digest");
}

// The file access of this module: reads the file at path from start to end,
// handing every block read to consume. Returns false when the file cannot be
// opened for reading; a folder counts as such. A failed read throws
// xFileReadFailed with the system's message and error number.
template <class Consume>
bool ReadFileBlocks(const CStr& path, Consume&& consume) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return false;

  std::unique_ptr<unsigned char[]> block(new unsigned char[kFileBlockSize]);
  for (;;) {
    const ssize_t n = ::read(fd, block.get(), kFileBlockSize);
    if (n == 0) return true;
    if (n < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      char message[256];
      ZV_THROW(xFileReadFailed, "%!: %s (%d)", path, strerror_r(error, message, sizeof message), error);
    }
    consume(block.get(), static_cast<size_t>(n));
  }
}

}  // namespace

MD5Digest::~MD5Digest() { EVP_MD_CTX_free(context_); }

void MD5Digest::Start() {
  if (started_) return;
  if (context_ == nullptr) context_ = NewContext();
  StartContext(context_);
  started_ = true;
}

void MD5Digest::Update(const void* bytes, size_t count) {
  Start();
  FeedContext(context_, bytes, count);
  totalBytes_ += count;
}

bool MD5Digest::UpdateFromFile(const CStr& path) {
  // The file is digested on a copy of the context, which replaces the
  // context only once the whole file has been read (invariant 3).
  ContextPtr work(NewContext());
  if (started_) {
    if (EVP_MD_CTX_copy_ex(work.get(), context_) != 1) ZV_THROW(xFailed, "%s", "Cannot copy an MD5 digest");
  } else {
    StartContext(work.get());
  }
  uint64_t fed = 0;
  const bool opened = ReadFileBlocks(path, [&](const unsigned char* bytes, size_t count) {
    FeedContext(work.get(), bytes, count);
    fed += count;
  });
  if (!opened) return false;

  EVP_MD_CTX* previous = context_;
  context_ = work.release();
  EVP_MD_CTX_free(previous);
  started_ = true;
  totalBytes_ += fed;
  return true;
}

void MD5Digest::DigestOf(const void* bytes, size_t count, uint8_t (&digest)[16]) {
  if (context_ == nullptr) context_ = NewContext();
  started_ = false;
  // A context that held MD5 before restarts on it without a new fetch.
  const EVP_MD* algorithm = EVP_MD_CTX_get0_md(context_) != nullptr ? nullptr : MD5Algorithm();
  if (EVP_DigestInit_ex2(context_, algorithm, nullptr) != 1) ZV_THROW(xFailed, "%s", "Cannot start an MD5 digest");
  FeedContext(context_, bytes, count);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_, digest, &length) != 1 || length != kDigestSize) {
    ZV_THROW(xFailed, "%s", "Cannot finish an MD5 digest");
  }
}

CStr& MD5Digest::Finish(CStr& output) {
  Start();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const bool finished = EVP_DigestFinal_ex(context_, digest, &size) == 1 && size == kDigestSize;
  EVP_MD_CTX_reset(context_);
  started_ = false;
  if (!finished) ZV_THROW(xFailed, "%s", "Cannot finish an MD5 digest");

  output = HexEncode(digest, kDigestSize);
  return output;
}

void MD5Digest::Reset() {
  if (started_) EVP_MD_CTX_reset(context_);
  started_ = false;
  totalBytes_ = 0;
}
