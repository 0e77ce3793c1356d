#include "monitor/model/ZVMGatewayChooserModel.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "core/ECCKeyManager.h"
#include "core/ZVException.h"
#include "core/ZXRValue.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "net/ZVMatchmakerText.h"

namespace {

// The members of a matchmaker "<struct>" text; false when the text holds no
// "<struct>" at all (such messages are not ours to read).
bool ParseStruct(const CStr& contents, ZXRStruct& members) {
  if (FindTextNoCase(contents.c_str(), "<struct>") == nullptr) return false;
  ReadMatchmakerStruct(contents, members);
  return true;
}

// SHA-256 of the prefix and the 16 nonce bytes.
void GuestDigest(const ZVGatewayAddress& nonce, uint8_t (&digest)[32]) {
  uint8_t input[64] = {};
  const size_t prefixLength = std::strlen(ZVMGatewayChooserModel::kDigestPrefix);
  std::memcpy(input, ZVMGatewayChooserModel::kDigestPrefix, prefixLength);
  std::memcpy(input + prefixLength, nonce.bytes, sizeof(nonce.bytes));
  unsigned int length = 0;
  if (EVP_Digest(input, prefixLength + sizeof(nonce.bytes), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length != sizeof(digest)) {
    ZV_THROW(xSignError, "%s", "SHA-256 failed.");
  }
}

}  // namespace

ZVMGatewayChooserModel::ZVMGatewayChooserModel(const ECCKeyManager& keys, Environment environment)
    : keys_(keys), env_(std::move(environment)) {}

void ZVMGatewayChooserModel::SetChannelAddresses(const std::vector<ZVMGatewayChannelRef>& channels) {
  std::lock_guard<std::mutex> guard(lock_);
  channels_ = channels;
  if (!channels_.empty()) channelLostReported_ = false;
}

size_t ZVMGatewayChooserModel::GetChannelCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return channels_.size();
}

bool ZVMGatewayChooserModel::HelloPass() {
  std::vector<ZVMGatewayChannelRef> channels;
  {
    std::lock_guard<std::mutex> guard(lock_);
    channels = channels_;
  }
  bool allSent = true;
  for (const ZVMGatewayChannelRef& channel : channels) {
    const int32_t state = env_.channelState(channel);
    if (state == kChannelGone) {
      std::lock_guard<std::mutex> guard(lock_);
      std::erase_if(channels_, [&](const ZVMGatewayChannelRef& c) { return c.address == channel.address; });
      continue;
    }
    if (state != 2) continue;
    try {
      env_.send(channel.address, kKindHello, CStr("hello"));
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
      ZREPORT(2, 2, e, "%s", "Error sending hello");
      allSent = false;
    }
  }
  return allSent;
}

bool ZVMGatewayChooserModel::OnMatchmakerMessage(const ZVGatewayAddress& from, uint16_t kind,
                                                 const CStr& contents) {
  try {
    if (kind == kKindChallenge) {
      AnswerChallenge(from, contents);
    } else if (kind == kKindVerdict) {
      return TakeVerdict(from, contents);
    }
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(2, 2, e, "%s", "Error");
  }
  return false;
}

bool ZVMGatewayChooserModel::RefreshListed(const ZVGatewayAddress& from, const CStr& name) {
  std::lock_guard<std::mutex> guard(lock_);
  for (ZVGatewayAvailableParty& party : parties_) {
    if (party.address == from) {
      party.name = name;
      party.lastSeen = env_.nowSeconds();
      return true;
    }
  }
  return false;
}

void ZVMGatewayChooserModel::AnswerChallenge(const ZVGatewayAddress& from, const CStr& contents) {
  ZXRStruct members;
  if (!ParseStruct(contents, members)) return;
  const CStr name = members.LookupValue("name")->GetString();
  // A listed service is not proven again.
  if (RefreshListed(from, name)) return;

  const CStr signThis = members.LookupValue("signThis")->GetString();
  ZVGatewayAddress nonce;
  if (signThis.Length() != 32 || !nonce.FromHex(signThis.c_str(), 32)) {
    ZV_THROW(xAssertFailed, "%s", "signThis is not 32 hexadecimal digits");
  }
  uint8_t digest[32];
  GuestDigest(nonce, digest);
  const CStr signature = keys_.Sign(digest, sizeof(digest));
  if (signature.IsEmpty()) ZV_THROW(xSignError, "%s", "The account's private key could not sign.");

  ZXRStruct reply;
  reply.AddStringMember("signature", signature.c_str());
  CStr text;
  reply.SerializeTo(text);
  env_.send(from, kKindResponse, text);
}

bool ZVMGatewayChooserModel::TakeVerdict(const ZVGatewayAddress& from, const CStr& contents) {
  ZXRStruct members;
  if (!ParseStruct(contents, members)) return false;
  if (!members.LookupValue("verified")->GetBool()) {
    ZTRACE(3, "%s", "Service rejected challenge response.");
    return false;
  }
  const CStr name = members.LookupValue("name")->GetString();
  if (RefreshListed(from, name)) return false;

  ZVGatewayAvailableParty party;
  party.address = from;
  party.name = name;
  try {
    party.hostname = members.LookupValue("hostname")->GetString();
    party.ip = members.LookupValue("ip")->GetString();
  } catch (ZVException&) {
    party.hostname = kUnknown;
    party.ip = kUnknown;
  }
  std::lock_guard<std::mutex> guard(lock_);
  party.lastSeen = env_.nowSeconds();
  parties_.push_back(std::move(party));
  return true;
}

ZVMGatewayChooserModel::TickResult ZVMGatewayChooserModel::Tick() {
  const int64_t now = env_.nowSeconds();
  std::lock_guard<std::mutex> guard(lock_);
  if (channels_.empty()) {
    if (channelLostReported_) return TickResult::kNothing;
    channelLostReported_ = true;
    return TickResult::kChannelLost;
  }
  std::erase_if(parties_, [&](const ZVGatewayAvailableParty& p) { return now - p.lastSeen > kExpirySeconds; });
  return TickResult::kRefresh;
}

void ZVMGatewayChooserModel::RemoveParty(const ZVGatewayAddress& address) {
  std::lock_guard<std::mutex> guard(lock_);
  std::erase_if(parties_, [&](const ZVGatewayAvailableParty& p) { return p.address == address; });
}

std::vector<ZVGatewayAvailableParty> ZVMGatewayChooserModel::GetParties() const {
  std::lock_guard<std::mutex> guard(lock_);
  return parties_;
}

// --- the view ----------------------------------------------------------------------

bool ZVMGatewayPartyView::SetData(const std::vector<ZVGatewayAvailableParty>& parties) {
  const bool same = std::equal(parties.begin(), parties.end(), parties_.begin(), parties_.end(),
                               [](const ZVGatewayAvailableParty& a, const ZVGatewayAvailableParty& b) {
                                 return a.address == b.address && a.name == b.name && a.ip == b.ip &&
                                        a.hostname == b.hostname;
                               });
  if (same) return false;
  parties_ = parties;
  visible_.clear();  // the positions point into the old records
  SetFilter(CStr(filter_));
  return true;
}

bool ZVMGatewayPartyView::SetFilter(const CStr& filter) {
  filter_ = filter;
  std::vector<size_t> visible;
  for (size_t i = 0; i < parties_.size(); ++i) {
    if (filter_.IsEmpty() || FindTextNoCase(parties_[i].name.c_str(), filter_.c_str()) != nullptr) {
      visible.push_back(i);
    }
  }
  if (visible == visible_) return false;
  visible_ = std::move(visible);
  return true;
}

CStr ZVMGatewayPartyView::GetItemText(int32_t row, int32_t column) const {
  if (visible_.empty()) return CStr(kPlaceholder);
  const ZVGatewayAvailableParty* party = GetRow(row);
  if (party == nullptr) return CStr();
  switch (column) {
    case 0: return party->name;
    case 1: return party->ip;
    case 2: return party->hostname;
    default: return CStr();
  }
}

const ZVGatewayAvailableParty* ZVMGatewayPartyView::GetRow(int32_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= visible_.size()) return nullptr;
  return &parties_[visible_[static_cast<size_t>(row)]];
}

int32_t ZVMGatewayPartyView::FindRow(const ZVGatewayAddress& address) const {
  for (size_t row = 0; row < visible_.size(); ++row) {
    if (parties_[visible_[row]].address == address) return static_cast<int32_t>(row);
  }
  return -1;
}
