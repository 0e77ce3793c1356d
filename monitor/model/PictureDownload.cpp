#include "monitor/model/PictureDownload.h"

#include <strings.h>

#include "core/ZorvikTrace.h"
#include "monitor/model/ZpmRecord.h"
#include "net/ZorvikHTTP.h"

PictureAddress SplitPictureAddress(const char* url) {
  PictureAddress address;
  if (url == nullptr) return address;
  const char* rest = nullptr;
  if (strncmp(url, "http://", 7) == 0) {
    rest = url + 7;
  } else if (strncmp(url, "https://", 8) == 0) {
    rest = url + 8;
  } else {
    return address;
  }
  const char* slash = strchr(rest, '/');
  if (slash == nullptr) {
    address.host = rest;
    address.path = "/";
  } else {
    address.host = CStr(rest, static_cast<size_t>(slash - rest), 0);
    address.path = slash;
  }
  return address;
}

DownloadedPicture DownloadPicture(const char* url, const char* proxyURL) {
  DownloadedPicture picture;
  try {
    ZorvikHTTP client;
    client.SetProxyURL(proxyURL != nullptr ? proxyURL : "");
    client.maxBodyInMemory = kPictureBodyLimit;
    const PictureAddress address = SplitPictureAddress(url);
    ZorvikHTTPResult result;
    client.MakeRequest(result, true, ZorvikHTTP::kGet, address.host.c_str(), address.path.c_str(), nullptr,
                       kPictureStallSeconds);
    CStr type;
    if (ZorvikHTTP::GetHeaderValue("Content-Type:", result.headers.c_str(), type)) type.TrimLeft(" \t");
    picture.kind = type == "image/jpeg" ? kZpmKindJpeg : type == "image/gif" ? kZpmKindGif : 3;
    picture.body = result.body;
    picture.fetched = true;
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZVMDialogs::ImageFromUrl");
    ZREPORT(3, 1, e, "Failed to load image from: %s", url != nullptr ? url : "");
  }
  return picture;
}
