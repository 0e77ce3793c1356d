#include "onlinedisk/types/FoundBucketInfo.h"

#include <cstdlib>

#include "core/ZVException.h"
#include "core/ZXMLElement.h"
#include "core/ZorvikUtil.h"

namespace {

int32_t IntAttribute(const ZXMLElement* element, const char* name) {
  return static_cast<int32_t>(std::strtol(element->GetAttribute(name, "0"), nullptr, 10));
}

CStr TextAttribute(const ZXMLElement* element, const char* name) { return CStr(element->GetAttribute(name, "")); }

}  // namespace

void FoundBucketInfo::SerializeTo(CStr& out) const {
  out.AppendFormat(
      "<foundBucketInfo type='%d' accountType='%d' displayName='%!' fileName='%!' accessKey='%!' secretKey='' "
      "password='' access='%d' accountNickname='%!' disabledFeatures='%d' plusServer='%!' />",
      type, accountType, XMLEncode(displayName.c_str()), XMLEncode(fileName.c_str()), XMLEncode(accessKey.c_str()),
      access, XMLEncode(accountNickname.c_str()), disabledFeatures, XMLEncode(plusServer.c_str()));
}

void FoundBucketInfo::DeserializeFrom(const ZXMLElement* element) {
  ZV_ASSERT(element != nullptr);
  type = IntAttribute(element, "type");
  accountType = IntAttribute(element, "accountType");
  access = IntAttribute(element, "access");
  disabledFeatures = IntAttribute(element, "disabledFeatures");
  displayName = TextAttribute(element, "displayName");
  fileName = TextAttribute(element, "fileName");
  accessKey = TextAttribute(element, "accessKey");
  secretKey = TextAttribute(element, "secretKey");
  password = TextAttribute(element, "password");
  accountNickname = TextAttribute(element, "accountNickname");
  plusServer = TextAttribute(element, "plusServer");
}
