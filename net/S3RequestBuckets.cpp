// S3Request: paged object listings, sub-buckets, the account's bucket list,
// the location query, and the creation and deletion of buckets.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZorvikUtil.h"
#include "net/S3Request.h"

namespace {

constexpr int32_t kListTimeout = 20;

// The qualified name of an element of S3's documents.
CStr S3Name(const char* local) { return CStrFormat("%s%s", S3Request::kS3Namespace, local); }

bool HasName(const ZXMLElement* element, const CStr& name) {
  return element != nullptr && std::strcmp(element->GetName(), name.c_str()) == 0;
}

// The first child of that qualified name, or null.
const ZXMLElement* Child(const ZXMLElement* parent, const CStr& name) {
  for (const ZXMLElement* child = parent->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    if (HasName(child, name)) return child;
  }
  return nullptr;
}

// The text without its first length-of-prefix characters.
const char* WithoutPrefix(const char* text, const CStr& prefix) {
  const size_t length = std::strlen(text);
  return text + std::min<size_t>(prefix.Length(), length);
}

// The bucket of a name: the text up to the first "/" after its first character.
CStr BucketPart(const char* name) {
  const char* text = name == nullptr ? "" : name;
  const char* slash = text[0] == 0 ? nullptr : std::strchr(text + 1, '/');
  return slash == nullptr ? CStr(text) : CStr(text, static_cast<size_t>(slash - text), 0);
}

// Parses body; failure throws 10 "xXMLParseFailed" with format around the
// parser's message.
void ParseS3XmlOrThrow(ZXMLDocument& document, const char* body, const char* format) {
  if (document.Parse(body, true) != 1) {
    ZV_THROW(xXMLParseFailed, format, ZXMLDocument::GetErrorString(document.GetLastError()));
  }
}

struct ListOwner {
  explicit ListOwner(FoundFileList* l) : list(l) {}
  ~ListOwner() { DeleteFoundFileList(list); }
  FoundFileList* Release() {
    FoundFileList* out = list;
    list = nullptr;
    return out;
  }
  FoundFileList* list;
};

bool AppendSubBucket(int32_t isPrefix, const char* name, int64_t, int64_t modifiedTime, const char*, void* data) {
  if (isPrefix == 0) return true;
  auto* entry = new ZFoundFile();
  size_t length = std::strlen(name);
  if (length > 0 && name[length - 1] == '/') --length;
  length = std::min<size_t>(length, ZFoundFile::kFileNameSize - 1);
  std::memcpy(entry->fileName, name, length);
  entry->fileName[length] = 0;
  entry->modifiedTime = modifiedTime;
  static_cast<FoundFileList*>(data)->Append(entry);
  return true;
}

}  // namespace

void S3Request::ParseListingPage(const CStr& body, const CStr& bucketPrefix, ObjectListCallback callback,
                                 void* callbackData, ListingPage& page) {
  page = ListingPage();
  CStr text(body);
  text.ReplaceAll("\r", "&#x0d;");
  ZXMLDocument document;
  ParseS3XmlOrThrow(document, text.c_str(), "XML Parse Error: %s");
  const ZXMLElement* root = document.GetRoot();
  if (!HasName(root, S3Name("ListBucketResult"))) ZV_THROW(xBadXML, "%s", "Missing ListBucketResult");
  const ZXMLElement* truncatedElement = Child(root, S3Name("IsTruncated"));
  const char* truncatedText = truncatedElement == nullptr ? "" : truncatedElement->GetTextData();
  page.truncated = truncatedText != nullptr && (truncatedText[0] == 'T' || truncatedText[0] == 't');

  const CStr contentsName = S3Name("Contents");
  const CStr prefixesName = S3Name("CommonPrefixes");
  const CStr keyName = S3Name("Key");
  const CStr modifiedName = S3Name("LastModified");
  const CStr sizeName = S3Name("Size");
  const CStr etagName = S3Name("ETag");
  const CStr prefixName = S3Name("Prefix");
  // A server may list all keys before all prefixes: the page ends at the
  // greatest name, not at the last one in the document.
  CStr greatest;
  const auto passed = [&](const CStr& name) {
    if (std::strcmp(name.c_str(), greatest.c_str()) > 0) greatest = name;
    page.lastDelivered = name;
    ++page.entries;
  };
  for (const ZXMLElement* child = root->GetFirstChild(); !page.stopped && child != nullptr;
       child = child->GetNextSibling()) {
    if (HasName(child, contentsName)) {
      const ZXMLElement* key = Child(child, keyName);
      const ZXMLElement* modified = Child(child, modifiedName);
      const ZXMLElement* size = Child(child, sizeName);
      const ZXMLElement* etagElement = Child(child, etagName);
      if (key == nullptr || modified == nullptr || size == nullptr || etagElement == nullptr) continue;
      CStr etag = etagElement->GetText();
      if (etag.Length() >= 2 && etag[0] == '"' && etag[etag.Length() - 1] == '"') {
        etag = CStr(etag.c_str() + 1, etag.Length() - 2, 0);
      }
      const CStr keyText = key->GetText();
      page.stopped = !callback(0, WithoutPrefix(keyText.c_str(), bucketPrefix),
                               std::strtoll(size->GetText().c_str(), nullptr, 10),
                               ParseISODate(modified->GetText().c_str()), etag.c_str(), callbackData);
      passed(keyText);
    } else if (HasName(child, prefixesName)) {
      const ZXMLElement* folder = Child(child, prefixName);
      if (folder == nullptr) continue;
      const CStr folderText = folder->GetText();
      page.stopped = !callback(1, WithoutPrefix(folderText.c_str(), bucketPrefix), 0,
                               static_cast<int64_t>(std::time(nullptr)), "", callbackData);
      passed(folderText);
    }
  }
  const ZXMLElement* nextMarker = Child(root, S3Name("NextMarker"));
  page.nextMarker = nextMarker != nullptr && !nextMarker->GetText().IsEmpty() ? nextMarker->GetText() : greatest;
}

void S3Request::GetObjectListCB(const char* prefix, ObjectListCallback callback, void* callbackData, CStr* marker,
                                int32_t maximumCount, const char* delimiter) {
  CStr next = marker == nullptr ? CStr() : *marker;
  int32_t count = 0;
  int64_t received = 0;
  bool truncated = false;
  const CStr resource = pathStyle ? CStrFormat("/%!", bucket) : CStr("/");
  // The bucket's prefix is part of the listing's prefix, encoded with it.
  CStr fullPrefix(bucketPrefix);
  if (prefix != nullptr) fullPrefix += prefix;
  const CStr encodedPrefix = URLEncode(fullPrefix.c_str(), true, true);
  try {
    for (bool more = true; more;) {
      CStr path = CStrFormat("%!?prefix=%!", resource, encodedPrefix);
      if (!next.IsEmpty()) {
        path += "&marker=";
        path += URLEncode(next.c_str(), true, true);
      }
      if (delimiter != nullptr && *delimiter != 0) {
        path += "&delimiter=";
        path += URLEncode(delimiter, true, true);
      }
      ZorvikHTTPResult result;
      MakeRequestWithCallbacks(
          [&] {
            const CStr headers = GetHeaders("GET", resource.c_str(), pathStyle, nullptr, path.c_str());
            http.MakeRequest(result, true, ZorvikHTTP::kGet, host.c_str(), path.c_str(), headers.c_str(),
                             kListTimeout);
          },
          result, nullptr);
      if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("GET", path, result);
      received += result.body.Length();

      ListingPage page;
      ParseListingPage(result.body, bucketPrefix, callback, callbackData, page);
      truncated = page.truncated;
      count += page.entries;
      if (page.stopped) {
        next = page.lastDelivered;
        break;
      }
      // A truncated page must move the marker on, or the same page would be
      // asked for again and again.
      if (truncated && std::strcmp(page.nextMarker.c_str(), next.c_str()) <= 0) {
        ZV_THROW(xInvalidMarker, "Truncated listing page does not move past the marker \"%!\"", next);
      }
      next = page.nextMarker;
      more = truncated && !(maximumCount > 0 && count >= maximumCount);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  ReportTransfer(kBytesReceived, received);
  if (marker != nullptr) *marker = truncated ? next : CStr();
}

FoundFileList* S3Request::GetObjectList(const char* prefix, CStr* marker, int32_t maximumCount,
                                        const char* delimiter) {
  ListOwner owner(new FoundFileList());
  try {
    GetObjectListCB(prefix, AppendFoundObject, owner.list, marker, maximumCount, delimiter);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  return owner.Release();
}

FoundFileList* S3Request::GetSubBuckets() {
  ListOwner owner(new FoundFileList());
  try {
    GetObjectListCB("", AppendSubBucket, owner.list, nullptr, 0, "/");
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  return owner.Release();
}

FoundFileList* S3Request::GetBucketList() {
  ListOwner owner(new FoundFileList());
  try {
    const CStr endpoint = GetS3Endpoint();
    ZorvikHTTPResult result;
    try {
      MakeRequestWithCallbacks(
          [&] {
            const CStr headers = GetHeaders("GET", "/", true, nullptr, "/");
            http.MakeRequest(result, true, ZorvikHTTP::kGet, endpoint.c_str(), "/", headers.c_str(), kListTimeout);
          },
          result, nullptr);
    } catch (ZVException& e) {
      // A managed account without buckets: its signer says so.
      if (e.GetCode() == ZVCode::xRequestSignDenied && e.GetServerCode().Compare("NoBuckets") == 0) {
        return owner.Release();
      }
      throw;
    }
    if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("GET", CStr("/"), result);
    ZXMLDocument document;
    ParseS3XmlOrThrow(document, result.body.c_str(), "%s");
    const ZXMLElement* root = document.GetRoot();
    const ZXMLElement* buckets = HasName(root, S3Name("ListAllMyBucketsResult")) ? Child(root, S3Name("Buckets")) : nullptr;
    if (buckets == nullptr) ZV_THROW(xBadXML, "%s", "Missing Buckets");
    const CStr bucketName = S3Name("Bucket");
    const CStr nameName = S3Name("Name");
    for (const ZXMLElement* child = buckets->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
      if (!HasName(child, bucketName)) continue;
      const ZXMLElement* name = Child(child, nameName);
      if (name == nullptr) continue;
      auto* entry = new ZFoundFile();
      std::snprintf(entry->fileName, sizeof entry->fileName, "%s", name->GetText().c_str());
      owner.list->Append(entry);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  return owner.Release();
}

CStr S3Request::ListedBucketName(const char* bucketName) const { return BucketPart(bucketName); }

bool S3Request::IsBucketUS(const char* bucketName) {
  const CStr path = CStrFormat("/%!?location", BucketPart(bucketName));
  const CStr endpoint = GetS3Endpoint();
  ZorvikHTTPResult result;
  MakeRequestWithCallbacks(
      [&] {
        const CStr headers = GetHeaders("GET", path.c_str(), true, nullptr, path.c_str());
        http.MakeRequest(result, true, ZorvikHTTP::kGet, endpoint.c_str(), path.c_str(), headers.c_str(),
                         kListTimeout);
      },
      result, nullptr);
  if (!IsHTTPSuccess(result.status)) STORAGE_THROW_BAD_RESULT("GET", path, result);
  ZXMLDocument document;
  ParseS3XmlOrThrow(document, result.body.c_str(), "%s");
  const ZXMLElement* root = document.GetRoot();
  if (!HasName(root, S3Name("LocationConstraint"))) ZV_THROW(xBadXML, "%s", "Missing LocationConstraint");
  const CStr location = root->GetText();
  return location.IsEmpty() || location.Compare("US") == 0;
}

void S3Request::CreateAndSetBucket(const char* bucketName, const char* location) {
  SetBucket(bucketName, location == nullptr);
  const CStr path = pathStyle ? CStrFormat("/%!", bucket) : CStr("/");
  const CStr body = location == nullptr ? CStr()
                                        : CStrFormat("<CreateBucketConfiguration><LocationConstraint>%s"
                                                     "</LocationConstraint></CreateBucketConfiguration>",
                                                     location);
  ZorvikHTTPResult result;
  try {
    MakeRequestWithCallbacks(
        [&] {
          BufferSource source;
          source.data = body.c_str();
          source.remaining = static_cast<int32_t>(body.Length());
          source.total = source.remaining;
          const CStr headers = GetHeaders("PUT", path.c_str(), pathStyle, nullptr, nullptr);
          http.MakeRequest(result, true, ZorvikHTTP::kPut, host.c_str(), path.c_str(), headers.c_str(),
                           kWriteTimeout, &source, nullptr, nullptr, ZorvikHTTP::ReadFromBuffer,
                           static_cast<int64_t>(body.Length()));
        },
        result, nullptr);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  if (IsHTTPSuccess(result.status)) return;
  const ZVException refusal = ZVException::FromServerResponse(ZVCode::xHTTPBadResult, __FILE__, __LINE__,
                                                              ZV_FUNCTION_NAME, "xHTTPBadResult", "PUT",
                                                              result.status, result.headers, result.body);
  if (refusal.GetServerCode().Compare("BucketAlreadyOwnedByYou") == 0) return;
  STORAGE_THROW_BAD_RESULT("PUT", path, result);
}

void S3Request::DeleteEmptyBucket() {
  SignedDelete(pathPrefix.Length() > 1 ? CStr(pathPrefix.c_str(), pathPrefix.Length() - 1, 0) : pathPrefix);
}

void S3Request::DeleteBucketAndContents(const char* bucketName) {
  if (!CheckBucketExists(bucketName)) return;
  try {
    SetBucket(bucketName, IsBucketUS(bucketName));
    GetObjectListCB("", OnFoundDeleteObject, this, nullptr, 0, nullptr);
    DeleteEmptyBucket();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
