// TrustStoreCache: the parsed CA certificates and each thread's store (see
// TrustStoreCache.h).
#include "net/TrustStoreCache.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// The certificates and revocation lists of the CA files as parsed once,
// with the stamps of the files they were read from (invariant 3: never
// changed once published).
struct CertificateSet {
  CertificateSet() = default;
  CertificateSet(const CertificateSet&) = delete;
  CertificateSet& operator=(const CertificateSet&) = delete;
  ~CertificateSet() {
    for (X509* certificate : certificates) X509_free(certificate);
    for (X509_CRL* list : revocations) X509_CRL_free(list);
  }
  std::vector<X509*> certificates;
  std::vector<X509_CRL*> revocations;
  FileStamp systemStamp;
  FileStamp extraStamp;
};
using SetPtr = std::shared_ptr<const CertificateSet>;

// Adds every certificate and revocation list of the system CA file; false
// (traced) when it cannot be read or holds neither, as the store's own
// loading of the file would fail.
bool ReadSystemFile(const CStr& path, CertificateSet& set) {
  BIO* file = BIO_new_file(path.c_str(), "r");
  STACK_OF(X509_INFO)* infos = file == nullptr ? nullptr : PEM_X509_INFO_read_bio(file, nullptr, nullptr, nullptr);
  BIO_free(file);
  int found = 0;
  for (int i = 0; infos != nullptr && i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 != nullptr && X509_up_ref(info->x509) == 1) {
      set.certificates.push_back(info->x509);
      ++found;
    }
    if (info->crl != nullptr && X509_CRL_up_ref(info->crl) == 1) {
      set.revocations.push_back(info->crl);
      ++found;
    }
  }
  if (infos != nullptr) sk_X509_INFO_pop_free(infos, X509_INFO_free);
  if (found == 0) {
    ZTRACE(3, "Error loading the system CA file %s: %s", path.c_str(), ERR_reason_error_string(ERR_peek_last_error()));
  }
  ERR_clear_error();
  return found > 0;
}

// Adds every PEM certificate of the extra CA file; false (traced) when the
// file cannot be read or holds none.
bool ReadExtraFile(const CStr& path, CertificateSet& set) {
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
    set.certificates.push_back(certificate);
    ++number;
  }
  ERR_clear_error();
  BIO_free(file);
  return loaded;
}

// The parsed files for this extra CA file and these stamps: the set parsed
// before when nothing changed, else a new one (one thread parses, the
// others wanting it wait); null when a file could not be read.
SetPtr CurrentSet(const CStr& extraCAFile, const FileStamp& systemStamp, const FileStamp& extraStamp) {
  static std::mutex lock;
  static std::map<std::string, SetPtr> sets;  // by extra CA file; a process has one or two
  std::lock_guard<std::mutex> hold(lock);
  const std::string key(extraCAFile.c_str(), extraCAFile.Length());
  if (auto found = sets.find(key); found != sets.end() && found->second->systemStamp == systemStamp &&
                                   found->second->extraStamp == extraStamp) {
    return found->second;
  }
  auto set = std::make_shared<CertificateSet>();
  set->systemStamp = systemStamp;
  set->extraStamp = extraStamp;
  const SystemCAPaths& system = SystemPaths();
  if (!system.file.IsEmpty() && !ReadSystemFile(system.file, *set)) return nullptr;
  if (!extraCAFile.IsEmpty() && !ReadExtraFile(extraCAFile, *set)) return nullptr;
  // Each certificate's extension cache is filled now, while one thread holds
  // it, so that verifications on many threads only read it.
  for (X509* certificate : set->certificates) X509_check_purpose(certificate, -1, 0);
  if (sets.size() >= 4 && sets.count(key) == 0) sets.clear();
  sets[key] = set;
  return set;
}

// A new store as libcurl would fill it for one connection: the system file
// and folder, the flags it sets, then the extra certificates.
X509_STORE* BuildStore(const CertificateSet& set) {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  bool loaded = true;
  for (X509* certificate : set.certificates) {
    if (X509_STORE_add_cert(store, certificate) != 1) {
      ZTRACE(3, "Error adding a CA certificate to the store: %s", ERR_reason_error_string(ERR_peek_last_error()));
      loaded = false;
      break;
    }
  }
  for (size_t i = 0; loaded && i < set.revocations.size(); ++i) {
    if (X509_STORE_add_crl(store, set.revocations[i]) != 1) {
      ZTRACE(3, "Error adding a CRL to the store: %s", ERR_reason_error_string(ERR_peek_last_error()));
      loaded = false;
    }
  }
  const SystemCAPaths& system = SystemPaths();
  if (loaded && !system.folder.IsEmpty() && X509_STORE_load_path(store, system.folder.c_str()) != 1) {
    ZTRACE(3, "Error loading the system CA folder %s: %s", system.folder.c_str(),
           ERR_reason_error_string(ERR_peek_last_error()));
    loaded = false;
  }
  ERR_clear_error();
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  if (!loaded) {
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

// One thread's store. A store is never used by two handshakes at once: the
// TLS library's store showed data races when concurrent connections
// verified against one shared store (its lookups sort and cache), so each
// thread keeps its own, built from the shared certificates.
struct Cache {
  Cache() = default;
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;
  ~Cache() {
    if (store != nullptr) X509_STORE_free(store);
  }
  X509_STORE* store = nullptr;  // one reference held here; nullptr before the first build
  SetPtr set;                   // what store was built from
};

Cache& ThisThreadsCache() {
  thread_local Cache cache;
  return cache;
}

}  // namespace

X509_STORE* TrustStoreCache::Acquire(const CStr& extraCAFile) {
  const SetPtr set = CurrentSet(extraCAFile, StampOf(SystemPaths().file.c_str()), StampOf(extraCAFile.c_str()));
  if (set == nullptr) return nullptr;
  Cache& cache = ThisThreadsCache();
  if (cache.store == nullptr || cache.set != set) {
    X509_STORE* built = BuildStore(*set);
    if (built == nullptr) return nullptr;
    if (cache.store != nullptr) X509_STORE_free(cache.store);
    cache.store = built;
    cache.set = set;
  }
  return X509_STORE_up_ref(cache.store) == 1 ? cache.store : nullptr;
}
