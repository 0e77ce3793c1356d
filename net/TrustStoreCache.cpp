// TrustStoreCache: the shared verification store (see TrustStoreCache.h).
#include "net/TrustStoreCache.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include "core/ZorvikTrace.h"

namespace {

// What identifies one version of a file; all zero when it cannot be stat'ed.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const char* path) {
  FileStamp stamp;
  struct stat info {};
  if (path == nullptr || *path == '\0' || ::stat(path, &info) != 0) return stamp;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modifiedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  return stamp;
}

// libcurl's built-in CA file and folder, as a fresh easy handle has them.
struct SystemCAPaths {
  CStr file;
  CStr folder;
};

const SystemCAPaths& SystemPaths() {
  static const SystemCAPaths paths = [] {
    SystemCAPaths found;
    CURL* handle = curl_easy_init();
    if (handle != nullptr) {
      char* value = nullptr;
      if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &value) == CURLE_OK && value != nullptr) found.file = value;
      value = nullptr;
      if (curl_easy_getinfo(handle, CURLINFO_CAPATH, &value) == CURLE_OK && value != nullptr) found.folder = value;
      curl_easy_cleanup(handle);
    }
    return found;
  }();
  return paths;
}

// Adds every PEM certificate of the extra CA file; false (traced) when the
// file cannot be read, holds none, or a certificate is refused.
bool AddExtraCertificates(X509_STORE* store, const CStr& path) {
  BIO* file = BIO_new_file(path.c_str(), "r");
  int number = 0;
  bool loaded = true;
  for (;;) {
    X509* certificate = file == nullptr ? nullptr : PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
    if (certificate == nullptr) {
      const unsigned long error = ERR_peek_last_error();
      if (file != nullptr && number > 0 && ERR_GET_REASON(error) == PEM_R_NO_START_LINE) break;  // end of file
      ZTRACE(3, "Error loading cert number %d from ca: %s", number, ERR_reason_error_string(error));
      loaded = false;
      break;
    }
    const bool added = X509_STORE_add_cert(store, certificate) == 1;
    X509_free(certificate);
    if (!added) {
      ZTRACE(3, "Error adding cert number %d to stores: %s", number, ERR_reason_error_string(ERR_peek_last_error()));
      loaded = false;
      break;
    }
    ++number;
  }
  ERR_clear_error();
  BIO_free(file);
  return loaded;
}

// A new store as libcurl would fill it for one connection: the system file
// and folder, the flags it sets, then the extra certificates.
X509_STORE* BuildStore(const CStr& extraCAFile) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  const SystemCAPaths& system = SystemPaths();
  bool loaded = true;
  if (!system.file.IsEmpty() && X509_STORE_load_file(store, system.file.c_str()) != 1) {
    ZTRACE(3, "Error loading the system CA file %s: %s", system.file.c_str(),
           ERR_reason_error_string(ERR_peek_last_error()));
    loaded = false;
  }
  if (loaded && !system.folder.IsEmpty() && X509_STORE_load_path(store, system.folder.c_str()) != 1) {
    ZTRACE(3, "Error loading the system CA folder %s: %s", system.folder.c_str(),
           ERR_reason_error_string(ERR_peek_last_error()));
    loaded = false;
  }
  ERR_clear_error();
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  if (loaded && !extraCAFile.IsEmpty()) loaded = AddExtraCertificates(store, extraCAFile);
  if (!loaded) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

// One thread's store. A store is never used by two handshakes at once: the
// TLS library's store showed data races when concurrent connections
// verified against one shared store, so each thread keeps its own.
struct Cache {
  Cache() = default;
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;
  ~Cache() {
    if (store != nullptr) X509_STORE_free(store);
  }
  X509_STORE* store = nullptr;  // one reference held here; nullptr before the first build
  CStr extraCAFile;
  FileStamp systemStamp;
  FileStamp extraStamp;
};

Cache& ThisThreadsCache() {
  thread_local Cache cache;
  return cache;
}

}  // namespace

X509_STORE* TrustStoreCache::Acquire(const CStr& extraCAFile) {
  const FileStamp systemStamp = StampOf(SystemPaths().file.c_str());
  const FileStamp extraStamp = StampOf(extraCAFile.c_str());
  Cache& cache = ThisThreadsCache();
  const bool current = cache.store != nullptr && cache.extraCAFile == extraCAFile &&
                       cache.systemStamp == systemStamp && cache.extraStamp == extraStamp;
  if (!current) {
    X509_STORE* built = BuildStore(extraCAFile);
    if (built == nullptr) return nullptr;
    if (cache.store != nullptr) X509_STORE_free(cache.store);
    cache.store = built;
    cache.extraCAFile = extraCAFile;
    cache.systemStamp = systemStamp;
    cache.extraStamp = extraStamp;
  }
  return X509_STORE_up_ref(cache.store) == 1 ? cache.store : nullptr;
}
