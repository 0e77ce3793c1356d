// Fuzzes ZXMLDocument::Parse with and without namespaces, then walks and
// writes what was parsed. Whatever parses without namespaces must be written
// as text that parses again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/ZXMLDocument.h"
#include "core/ZorvikTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zorvikDebugLevel = 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const bool namespaces : {false, true}) {
    ZXMLDocument document;
    if (document.Parse(text.c_str(), namespaces) != 1) continue;
    const ZXMLElement* root = document.GetRoot();
    if (root == nullptr) abort();
    const ZXMLElement* first = root->GetFirstChild();
    std::string path = root->GetName();
    if (first != nullptr) path = path + "\\" + first->GetName();
    // A namespace URI may hold the path separator; other names can't.
    if (path.find('\\', 0) == std::string::npos || !namespaces) {
      if (document.FindElement(nullptr, path.c_str()) == nullptr && path.size() < 1024) abort();
    }
    root->FindArrayData();
    root->GetAttribute("name", nullptr);

    const CStr written = document.ToString();
    if (namespaces) continue;  // namespaced names ("uri" + "local") are no XML names
    ZXMLDocument again;
    if (again.Parse(written.c_str(), false) != 1) abort();
  }
  return 0;
}
