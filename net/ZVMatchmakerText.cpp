#include "net/ZVMatchmakerText.h"

#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXRValue.h"

void ReadMatchmakerStruct(const CStr& contents, ZXRStruct& members) {
  ZXMLDocument document;
  if (document.Parse(contents.c_str(), false) != 1) {
    ZV_THROW(xXMLParseFailed, "error parsing struct: %s", ZXMLDocument::GetErrorString(document.GetLastError()));
  }
  const ZXMLElement* root = document.GetRoot();
  if (root == nullptr || CStr(root->GetName()) != CStr("struct")) {
    ZV_THROW(xXMLParseFailed, "%s", "struct element not found");
  }
  members.DeserializeFrom(root);
}
