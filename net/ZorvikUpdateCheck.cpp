#include "net/ZorvikUpdateCheck.h"

#include <openssl/evp.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>

#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"
#include "net/ZorvikTextSetting.h"

namespace {

const char* const kUpdateThreadName = "UpdateThread";
const char* const kFeedPathFormat = "/updatecheck.aspx?productid=%d&versionid=%d&platformid=%d&beta=%d&archid=%s";
const char* const kAskedToExit = "Updater asked to exit";
const char* const kOpenFailed = "Error opening temporary update file.";
constexpr uint32_t kSleepStepMs = 50;

ZorvikTextSetting& UpdateFeedHostSetting() {
  static ZorvikTextSetting host(ZorvikUpdater::kDefaultUpdateFeedHost);
  return host;
}

// A decimal number of the feed, held to the 32-bit range.
int32_t ReadDecimal(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// The installer's local name: the text after the last separator of the
// download path. The feed is outside input, so the whole path must be plain:
// no "." or ".." part, no empty part, no backslash, no control character.
// Anything else throws 86 "xInvalidPath" naming the path.
CStr InstallerNameOf(const CStr& path) {
  const std::string_view text = path.View();
  bool plain = !text.empty() && text[0] == kRemotePathSeparator;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == kForeignPathSeparator) plain = false;
  }
  for (size_t start = 1; plain && start <= text.size();) {
    size_t end = text.find(kRemotePathSeparator, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") plain = false;
    start = end + 1;
  }
  if (!plain) ZV_THROW(xInvalidPath, "Refused update file name in \"%!\"", path);
  return CStr(text.substr(text.rfind(kRemotePathSeparator) + 1));
}

// Makes sure the folder is private to this user: created 0700, or an
// existing folder (not a link) of this user, tightened to 0700. Throws 124
// "xUpdateFailed" otherwise; nothing outside the folder is touched.
void EnsurePrivateFolder(const CStr& folder) {
  const int createError = CreateDirUTF8(folder.c_str(), kSecretFolderMode) ? 0 : errno;
  struct stat info;
  if (::lstat(folder.c_str(), &info) != 0) {
    const int error = createError != 0 ? createError : errno;
    ZV_THROW(xUpdateFailed, "Cannot create the update folder %!: %! (%d)", folder, FormatSystemError(error), error);
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    ZV_THROW(xUpdateFailed, "The update folder %! is not a folder of this user", folder);
  }
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), kSecretFolderMode) != 0) {
    const int error = errno;
    ZV_THROW(xUpdateFailed, "Cannot make the update folder %! private: %! (%d)", folder, FormatSystemError(error),
             error);
  }
}

// The lower-case hex MD5 of an existing regular file of this user, or empty
// (a link, a folder or someone else's file is never read).
CStr MD5OfOwnFile(const CStr& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return CStr();
  MD5Digest digest;
  CStr hex;
  if (digest.UpdateFromFile(path)) digest.Finish(hex);
  return hex;
}

[[noreturn]] void ThrowWriteFailed(int error) {
  ZV_THROW(xFileWriteFailed, "Error writing temporary update file: %! (%d)", FormatSystemError(error), error);
}

bool SHA256OfFile(const CStr& path, unsigned char (&digest)[32]) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(OpenFileUTF8(path.c_str(), "rb"), &std::fclose);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!file || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
  std::unique_ptr<unsigned char[]> block(new unsigned char[65536]);
  size_t n;
  while ((n = std::fread(block.get(), 1, 65536, file.get())) != 0) {
    if (EVP_DigestUpdate(context.get(), block.get(), n) != 1) return false;
  }
  unsigned int size = 0;
  return !std::ferror(file.get()) && EVP_DigestFinal_ex(context.get(), digest, &size) == 1 && size == sizeof digest;
}

}  // namespace

ZorvikUpdater::ZorvikUpdater() : AsyncThread(kUpdateThreadName) {
  retrySleep_ = [this](uint32_t ms) {
    for (uint32_t waited = 0; waited < ms && !IsExitRequested(); waited += kSleepStepMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSleepStepMs, ms - waited)));
    }
  };
}

ZorvikUpdater::~ZorvikUpdater() {
  Stop();
  if (file_ != nullptr) std::fclose(file_);
}

void ZorvikUpdater::SetUpdateFeedHost(const CStr& host) { UpdateFeedHostSetting().Set(host); }

CStr ZorvikUpdater::GetUpdateFeedHost() { return UpdateFeedHostSetting().Get(); }

void ZorvikUpdater::SetRetrySleep(std::function<void(uint32_t ms)> sleep) {
  if (sleep) retrySleep_ = std::move(sleep);
}

CStr ZorvikUpdater::GetDownloadFolder() const {
  if (!downloadFolder_.IsEmpty()) return downloadFolder_;
  return JoinPath(GetTempDirectory(), CStrFormat("zorvik-update-%u", ::geteuid()).c_str(), true);
}

void ZorvikUpdater::Respond(int32_t kind, const CStr& text) {
  if (response_ != nullptr) response_->OnUpdateMessage(kind, text);
}

// --- the check -------------------------------------------------------------------

void ZorvikUpdater::ExecuteAsyncThread() {
  try {
    UpdateFromFeed();
  } catch (ZVException& e) {
    if (IsExitRequested()) return;  // cancelled: the owner is not told (invariant 3)
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    Respond(IUpdaterResponse::kError,
            CStrFormat("There was an error processing the update feed:\n%!", ZVException::GetSummary(e)));
    return;
  }
  if (IsExitRequested()) return;

  const bool skipped = skipVersion_ != 0 && version_ <= skipVersion_;
  if (version_ <= kRunningBuild || skipped) {
    ZTRACE(1, "Updater ignoring version=%d (%!)", version_, shortVersion_);
    Respond(IUpdaterResponse::kInformation, skipped ? "Zorvik Server Dazived is set to skip the current update"
                                                    : "Zorvik Server Dazived is up to date!");
    return;
  }
  if (!download_) {
    if (response_ != nullptr) response_->OnUpdateAvailable(version_, title_, downloadURL_, CStr());
    return;
  }

  Respond(IUpdaterResponse::kInformation,
          CStrFormat("Zorvik Server Dazived is downloading version %!.  You will be prompted when it is ready to "
                     "install.",
                     shortVersion_));
  try {
    Download();
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(3, 2, e, "%s", "Error downloading software update");
    Respond(IUpdaterResponse::kError,
            CStrFormat("An error ocurred while downloading the update:\n%!", ZVException::GetSummary(e)));
    return;
  }
  if (IsExitRequested()) return;
  if (response_ != nullptr) response_->OnUpdateAvailable(version_, title_, downloadURL_, localFile_);
}

// --- requests ---------------------------------------------------------------------

void ZorvikUpdater::OnTransferIdle(void* self) {
  if (static_cast<ZorvikUpdater*>(self)->IsExitRequested()) ZV_THROW(xOperationAborted, "%s", kAskedToExit);
}

void ZorvikUpdater::PrepareClient(ZorvikHTTP& http) const {
  http.SetProxyURL(proxyURL_.c_str());
  http.SetRetrySleep(retrySleep_);
}

void ZorvikUpdater::GetWithRetries(ZorvikHTTP& http, ZorvikHTTPResult& result, const CStr& host, const CStr& path,
                                   int32_t timeout, DataSink sink) {
  http.MakeRequestWithRetry(
      [&] {
        http.MakeRequest(result, true, ZorvikHTTP::kGet, host.c_str(), path.c_str(), nullptr, timeout, nullptr, this,
                         sink, nullptr, -1, nullptr, false, nullptr, nullptr, OnTransferIdle, this);
      },
      result, kRetries, nullptr);
  if (!IsHTTPSuccess(result.status)) {
    ZV_THROW_SERVER_RESPONSE(xHTTPBadResult, "", result.status, result.headers, result.body);
  }
}

// --- the feed ---------------------------------------------------------------------

void ZorvikUpdater::UpdateFromFeed() {
  ZorvikHTTPResult result;
  try {
    ZorvikHTTP http;
    PrepareClient(http);
    GetWithRetries(http, result, GetUpdateFeedHost(),
                   CStrFormat(kFeedPathFormat, kProductId, kRunningBuild, kPlatformId, kBeta, kArchitecture),
                   kFeedTimeout, nullptr);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  ZTRACE(5, "[ZorvikUpdater::UpdateFromFeed] UPDATE CHECK RESULT:\nHEADERS:\n%!\nBODY:\n%!\n",
         RedactHTTPTraceText(result.headers), result.body);

  ZXMLDocument feed;
  if (feed.Parse(result.body.c_str(), false) != 1) {
    ZV_THROW(xXMLParseFailed, "Error parsing update feed: %s", ZXMLDocument::GetErrorString(feed.GetLastError()));
  }
  const ZXMLElement* item = feed.FindElement(nullptr, "rss\\channel\\item");
  if (item == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Unable to locate item in update feed.");
  const ZXMLElement* title = item->FindChild("title");
  if (title == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Unable to locate item title.");
  const ZXMLElement* notes = item->FindChild("sparkle:releaseNotesLink");
  if (notes == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Unable to locate release notes.");
  const ZXMLElement* enclosure = item->FindChild("enclosure");
  if (enclosure == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Unable to locate enclosure.");
  struct Required {
    const char* name;
    const char* missing;
    const char* value;
  };
  Required attributes[] = {
      {"url", "Unable to locate enclosure url.", nullptr},
      {"length", "Unable to locate enclosure length.", nullptr},
      {"sparkle:version", "Unable to locate enclosure version.", nullptr},
      {"sparkle:shortVersionString", "Unable to locate enclosure short version string.", nullptr},
      {"md5", "Unable to locate enclosure MD5.", nullptr},
  };
  for (Required& a : attributes) {
    a.value = enclosure->GetAttribute(a.name, nullptr);
    if (a.value == nullptr) ZV_THROW(xXMLParseFailed, "%s", a.missing);
  }

  title_ = title->GetText();
  releaseNotesLink_ = notes->GetText();
  downloadURL_ = attributes[0].value;
  length_ = ReadDecimal(attributes[1].value);
  version_ = ReadDecimal(attributes[2].value);
  shortVersion_ = attributes[3].value;
  md5_ = attributes[4].value;
  signature_ = enclosure->GetAttribute("signature", "");
}

// --- the installer ----------------------------------------------------------------

void ZorvikUpdater::OnFileData(const char* data, uint32_t count, const TransferInfo& info) {
  auto* self = static_cast<ZorvikUpdater*>(info.userData);
  if (self->IsExitRequested()) ZV_THROW(xOperationAborted, "%s", kAskedToExit);
  if (std::fwrite(data, 1, count, self->file_) != count) ThrowWriteFailed(errno);
  self->digest_.Update(data, count);
}

void ZorvikUpdater::DiscardFile(const CStr& path) {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  UnlinkUTF8(path.c_str());
}

void ZorvikUpdater::Download() {
  localFile_.Empty();
  CStr local;
  try {
    CStr host;
    CStr path;
    bool https = false;  // the installer comes over HTTPS in either case
    if (!ZorvikHTTP::ParseURL(downloadURL_.c_str(), host, path, https)) {
      ZV_THROW(xXMLParseFailed, "%s", "Error parsing update download URL.");
    }
    const CStr folder = GetDownloadFolder();
    try {
      const CStr name = InstallerNameOf(path);
      EnsurePrivateFolder(folder);
      local = JoinPathChecked(folder, name);
    } catch (ZVException& cause) {
      ZV_THROW_NESTED(xUpdateFailed, cause, kOpenFailed);
    }

    struct stat existing;
    if (::lstat(local.c_str(), &existing) == 0) {
      if (strcasecmp(MD5OfOwnFile(local).c_str(), md5_.c_str()) == 0 && !md5_.IsEmpty()) {
        localFile_ = local;
        return;
      }
      ZTRACE(3, "Updater found existing file (%!) but MD5 does not match.  Deleting.", local);
      UnlinkUTF8(local.c_str());  // a link goes, never what it points to
    }

    ZTRACE(1, "Updater downloading version=%d (%!) to %!", version_, shortVersion_, local);
    // Created exclusively: whatever appeared under the name meanwhile stays
    // untouched and the download fails.
    const ZorvikFileHandle handle =
        CreateFileUTF8(local.c_str(), kFileAccessWrite, 0, kCreateNew, kFileFlagOpenReparsePoint);
    if (handle == kInvalidFileHandle) {
      local.Empty();
      ZV_THROW(xUpdateFailed, "%s", kOpenFailed);
    }
    file_ = ::fdopen(handle, "wb");
    if (file_ == nullptr) {
      ::close(handle);
      ZV_THROW(xUpdateFailed, "%s", kOpenFailed);
    }
    digest_.Reset();

    ZorvikHTTP http;
    PrepareClient(http);
    ZorvikHTTPResult result;
    GetWithRetries(http, result, host, path, kDownloadTimeout, OnFileData);

    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) ThrowWriteFailed(errno);
    CStr received;
    digest_.Finish(received);
    if (strcasecmp(received.c_str(), md5_.c_str()) != 0)
      ZV_THROW(xUpdateFailed, "%s", "MD5 mismatch on downloaded update");
    localFile_ = local;
  } catch (ZVException& e) {
    if (!local.IsEmpty()) DiscardFile(local);  // invariant 1
    ZV_RETHROW(e);
  }
}

// --- installing -------------------------------------------------------------------

bool VerifyUpdateSignature(const CStr& file, const CStr& signatureBase64, const CStr& publicKeyHex) {
  // P-256 points only: "02"/"03" and x, or "04", x and y.
  const uint32_t digits = publicKeyHex.Length();
  const bool p256 =
      (digits == 66 && (publicKeyHex.View().substr(0, 2) == "02" || publicKeyHex.View().substr(0, 2) == "03")) ||
      (digits == 130 && publicKeyHex.View().substr(0, 2) == "04");
  if (!p256 || signatureBase64.IsEmpty()) return false;
  unsigned char digest[32];
  if (!SHA256OfFile(file, digest)) return false;
  return VerifyECDigestSignature(digest, sizeof digest, signatureBase64, publicKeyHex);
}
