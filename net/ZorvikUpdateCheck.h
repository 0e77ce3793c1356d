// ZorvikUpdater: is there a newer build of the program, and its installer.
//
// One check asks the update feed ("/updatecheck.aspx" on the update-feed
// host, a setting) over HTTPS, reads the first item of the RSS answer, and
// tells the owner through IUpdaterResponse: the build is up to date, the
// newer build is one the owner skips, or a newer build is available. With
// the download flag the installer is fetched first into a private folder and
// checked against the feed's MD5. Each check runs once on the object's own
// thread, "UpdateThread"; the owner (the manager in the service, the updater
// dialog in the monitor) starts it when it is not running.
//
// The feed is outside input. The installer's local name is the last part of
// the download URL's path and must be a plain name; it is created
// exclusively in the private folder (0700, owned by this user). The feed's
// MD5 only shows that the download is intact: an installer is run only when
// its detached signature (the enclosure's "signature" attribute) verifies
// against the public key in the settings (VerifyUpdateSignature below). With
// no key configured, updates are reported and never installed.
//
// Invariants:
//   1. After a check, the private folder holds the installer only when its
//      MD5 matches the feed's: a failed, mismatching or cancelled download
//      leaves no file behind.
//   2. Nothing outside the private folder is created, written or deleted; a
//      link in the private folder is never followed.
//   3. The response is called only on the check's thread, with at most one
//      OnUpdateAvailable per check; a check cancelled before the feed was
//      read ends without calling it.
//   4. The feed fields change only after a complete feed was read, all of
//      them at once.
//
// Threads: the owner sets the response, the flags, the proxy, the folder and
// the retry sleep while no check runs, and reads the feed fields from its
// response or while no check runs. RequestExit may come from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/MD5Digest.h"
#include "net/IUpdaterResponse.h"
#include "net/ZorvikHTTP.h"

class ZorvikUpdater : public AsyncThread {
 public:
  // The running build; a feed version above it is newer.
  static constexpr int32_t kRunningBuild = 97;
  static constexpr int32_t kProductId = 19;
  static constexpr int32_t kPlatformId = 1;
  static constexpr int32_t kBeta = 0;
  static constexpr const char* kArchitecture = "x64";
  static constexpr const char* kDefaultUpdateFeedHost = "account.zorvik.com";
  static constexpr int32_t kFeedTimeout = 60;      // stall limit of the feed request, seconds
  static constexpr int32_t kDownloadTimeout = 20;  // stall limit of the download, seconds
  static constexpr uint8_t kRetries = 4;           // tries after the first, for both requests

  ZorvikUpdater();
  // Requests exit and joins the thread before the members go.
  ~ZorvikUpdater() override;

  // The update-feed host setting ("name" or "name:port"); process-wide.
  static void SetUpdateFeedHost(const CStr& host);
  static CStr GetUpdateFeedHost();

  // --- set by the owner while no check runs ------------------------------------
  void SetResponse(IUpdaterResponse* response) { response_ = response; }  // not owned
  void SetDownload(bool download) { download_ = download; }
  void SetProxyURL(const CStr& proxyURL) { proxyURL_ = proxyURL; }  // empty: no proxy
  void SetSkipVersion(int32_t version) { skipVersion_ = version; }  // 0: none
  // The private folder of downloaded installers; empty (the default) is
  // "zorvik-update-<uid>" in the temporary folder.
  void SetDownloadFolder(const CStr& folder) { downloadFolder_ = folder; }
  // How the retries of both requests wait; by default a sleep that ends
  // early when exit is requested.
  void SetRetrySleep(std::function<void(uint32_t ms)> sleep);

  // One complete check; the thread's body. Public so that a caller may run a
  // check on its own thread.
  void ExecuteAsyncThread() override;

  // Fetches the feed and reads its first item into the fields. Throws 9
  // "xHTTPBadResult" for a status outside 200-299 and 10 "xXMLParseFailed"
  // for a feed that is not XML or lacks one of the required parts.
  void UpdateFromFeed();
  // Fetches the installer of the feed's download URL into the private
  // folder and checks its MD5; an existing copy with the right MD5 is used
  // as it is. Throws 10 for a URL that is not http(s), 124 "xUpdateFailed"
  // when the file cannot be created (also for a name that is not a plain
  // file name) or its MD5 differs, 9 for a bad status, 37
  // "xOperationAborted" when exit was requested.
  void Download();

  // --- the last feed read (invariant 4) ----------------------------------------
  const CStr& GetTitle() const { return title_; }
  const CStr& GetReleaseNotesLink() const { return releaseNotesLink_; }
  const CStr& GetDownloadURL() const { return downloadURL_; }
  int32_t GetLength() const { return length_; }
  int32_t GetVersion() const { return version_; }
  const CStr& GetShortVersion() const { return shortVersion_; }
  const CStr& GetMD5() const { return md5_; }
  // The enclosure's "signature" (Base64), empty when the feed has none.
  const CStr& GetSignature() const { return signature_; }
  // The verified installer of the last successful Download, else empty.
  const CStr& GetLocalFile() const { return localFile_; }
  // The private folder in use.
  CStr GetDownloadFolder() const;

 private:
  // The data sink of the download: writes and digests the bytes.
  static void OnFileData(const char* data, uint32_t count, const TransferInfo& info);
  // Called while a request runs: ends it when exit is requested.
  static void OnTransferIdle(void* self);
  // A client of its own for one request, with the proxy and the retry sleep.
  void PrepareClient(ZorvikHTTP& http) const;
  // Runs one GET with the retries; the final status is left in result.
  void GetWithRetries(ZorvikHTTP& http, ZorvikHTTPResult& result, const CStr& host, const CStr& path, int32_t timeout,
                      DataSink sink);
  void Respond(int32_t kind, const CStr& text);
  // Closes the file and removes it; for every failed download.
  void DiscardFile(const CStr& path);

  IUpdaterResponse* response_ = nullptr;
  bool download_ = false;
  CStr proxyURL_;
  int32_t skipVersion_ = 0;
  CStr downloadFolder_;
  std::function<void(uint32_t ms)> retrySleep_;

  MD5Digest digest_;
  FILE* file_ = nullptr;

  CStr title_;
  CStr releaseNotesLink_;
  CStr downloadURL_;
  int32_t length_ = 0;
  int32_t version_ = 0;
  CStr shortVersion_;
  CStr md5_;
  CStr signature_;
  CStr localFile_;
};

// True when the signature (Base64 DER ECDSA over the SHA-256 of the file's
// bytes) verifies against the P-256 public key (the hex point, compressed or
// not). False for an empty key or signature, a key of another curve, or a
// file that cannot be read. The one test an installer passes before it runs.
bool VerifyUpdateSignature(const CStr& file, const CStr& signatureBase64, const CStr& publicKeyHex);
