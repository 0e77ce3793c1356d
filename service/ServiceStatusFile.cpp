#include "service/ServiceStatusFile.h"

#include <strings.h>
#include <sys/stat.h>

#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"

namespace {

constexpr mode_t kStatusFileMode = 0644;
constexpr mode_t kStatusFolderMode = 0700;

// The first child of element named name (without regard to case), or null.
ZXMLElement* FindChildNoCase(const ZXMLElement* element, const char* name) {
  for (ZXMLElement* child = element->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
    if (strcasecmp(child->GetName(), name) == 0) return child;
  }
  return nullptr;
}

}  // namespace

CStr FormatServiceStatus(int32_t code, const char* text, int32_t port) {
  CStr content("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<serviceStatus>\n");
  content.AppendFormat("\t<code>%d</code>\n\t<text>", code);
  AppendXMLEncoded(content, text == nullptr ? "" : text);
  content.AppendFormat("</text>\n\t<port>%d</port>\n</serviceStatus>\n", port);
  return content;
}

CStr ServiceStatusFilePath(const CStr& dataFolder) { return JoinPath(dataFolder, kServiceStatusFileName, true); }

bool WriteServiceStatusFile(const CStr& path, int32_t code, const char* text, int32_t port) {
  const CStr content = FormatServiceStatus(code, text, port);
  if (!CreateDirectoryPath(path, nullptr, nullptr, kStatusFolderMode) ||
      TryWriteFileAtomically(path, content.c_str(), content.Length(), kStatusFileMode) != 0) {
    ZTRACE(2, "Failed to touch marker file at %s", path.c_str());
    return false;
  }
  return true;
}

bool ReadServiceStatusFileAt(const CStr& path, int64_t& modified, int32_t& code, CStr& text, int32_t& port) {
  ZXMLDocument document;
  if (!document.ParseFile(path.c_str()) || document.GetRoot() == nullptr) return false;
  const ZXMLElement* root = document.GetRoot();
  const ZXMLElement* codeElement = FindChildNoCase(root, "code");
  const ZXMLElement* textElement = FindChildNoCase(root, "text");
  const ZXMLElement* portElement = FindChildNoCase(root, "port");
  if (codeElement == nullptr || textElement == nullptr || portElement == nullptr) return false;
  struct stat status;
  if (StatUTF8(path.c_str(), &status) != 0) return false;
  code = static_cast<int32_t>(std::strtol(codeElement->GetText().c_str(), nullptr, 10));
  text = textElement->GetText();
  port = static_cast<int32_t>(std::strtol(portElement->GetText().c_str(), nullptr, 10));
  modified = static_cast<int64_t>(status.st_mtime);
  return true;
}

bool ReadServiceStatusFile(int64_t& modified, int32_t& code, CStr& text, int32_t& port) {
  return ReadServiceStatusFileAt(ServiceStatusFilePath(GetServiceDataFolder()), modified, code, text, port);
}
