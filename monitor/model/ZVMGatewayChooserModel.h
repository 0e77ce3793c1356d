// ZVMGatewayChooserModel: the window-free part of the service chooser that
// finds the services of an account through the relay gateway.
//
// The chooser says hello (matchmaker kind 8) on each account channel where
// other parties are present, answers a service's challenge (kind 9) by
// signing with the account's private key, and lists the services whose
// verdict (kind 11) says the signature verified. A listed service is kept
// while it keeps answering; one silent for more than kExpirySeconds is
// dropped at the next tick.
//
// Signing: the bytes signed are never the bytes a party sent. "signThis" must
// be exactly 32 hex digits (a 16-byte nonce); the chooser builds the SHA-256
// digest of "zorvik-guest-v1:" followed by those 16 bytes itself and signs
// that digest, so a party cannot make the monitor sign a digest of its own
// choosing.
//
// The model reaches the relay and the clock through the seams of Environment;
// the window (ZVMGatewayServiceConnectPanel) runs the hello loop on its
// thread, the messages on the relay's receive thread and the tick on the GUI
// thread.
//
// Invariants:
//   1. The channel array and the parties are guarded by one lock (lock_),
//      taken by all three threads; no seam is called under it.
//   2. The view (ZVMGatewayPartyView) holds copies of the parties, so a party
//      dropped here is never read through a dangling record.
//   3. "Channel lost." is reported once while the channels stay lost; a new
//      set of channels arms it again.
#ifndef ZORVIK_MONITOR_MODEL_ZVMGATEWAYCHOOSERMODEL_H
#define ZORVIK_MONITOR_MODEL_ZVMGATEWAYCHOOSERMODEL_H

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/CStr.h"
#include "net/ZVGatewayAddress.h"

class ECCKeyManager;

// One verified service.
struct ZVGatewayAvailableParty {
  ZVGatewayAddress address;  // the sender address of its messages
  CStr name;
  CStr hostname;  // "Unknown" when not given
  CStr ip;        // "Unknown" when not given
  int64_t lastSeen = 0;  // seconds
};

// A channel the connector joined: its relay address and its name.
struct ZVMGatewayChannelRef {
  ZVGatewayAddress address;
  CStr name;
};

class ZVMGatewayChooserModel {
 public:
  static constexpr uint16_t kKindHello = 8;
  static constexpr uint16_t kKindChallenge = 9;
  static constexpr uint16_t kKindResponse = 10;
  static constexpr uint16_t kKindVerdict = 11;
  static constexpr int64_t kExpirySeconds = 30;
  static constexpr const char* kDigestPrefix = "zorvik-guest-v1:";
  static constexpr const char* kUnknown = "Unknown";

  // What the presence lookup answers for a channel no longer joined.
  static constexpr int32_t kChannelGone = 0;

  struct Environment {
    // Posts a matchmaker message without waiting; raises ZVException.
    std::function<void(const ZVGatewayAddress& to, uint16_t kind, const CStr& contents)> send;
    // The presence state of the joined channel (1 alone, 2 others present),
    // or kChannelGone when the connection no longer holds it.
    std::function<int32_t(const ZVMGatewayChannelRef& channel)> channelState;
    // Seconds of a clock.
    std::function<int64_t()> nowSeconds;
  };

  // keys is not owned and must outlive the model.
  ZVMGatewayChooserModel(const ECCKeyManager& keys, Environment environment);
  ZVMGatewayChooserModel(const ZVMGatewayChooserModel&) = delete;
  ZVMGatewayChooserModel& operator=(const ZVMGatewayChooserModel&) = delete;

  // GUI thread: the channels of a new connection replace the old ones; the
  // parties stay.
  void SetChannelAddresses(const std::vector<ZVMGatewayChannelRef>& channels);
  size_t GetChannelCount() const;

  // One pass of the hello loop (the chooser's thread): channels that are gone
  // leave the array; a hello goes to each channel with others present. False
  // when a send failed (the connector then reconnects); the pass still
  // visits the remaining channels.
  bool HelloPass();

  // A matchmaker message (relay receive thread). True when the parties
  // changed (a new service listed). Bad messages are dropped with a trace
  // line.
  bool OnMatchmakerMessage(const ZVGatewayAddress& from, uint16_t kind, const CStr& contents);

  // The one-second tick (GUI thread).
  enum class TickResult {
    kRefresh,      // show GetParties() (expired ones are gone)
    kChannelLost,  // every channel is gone: empty the list and say so, once
    kNothing,      // channels still lost, already reported
  };
  TickResult Tick();

  // Drops one service (its identity check failed at Connect).
  void RemoveParty(const ZVGatewayAddress& address);
  // A copy of the listed services, in the order they were found.
  std::vector<ZVGatewayAvailableParty> GetParties() const;

 private:
  void AnswerChallenge(const ZVGatewayAddress& from, const CStr& contents);
  bool TakeVerdict(const ZVGatewayAddress& from, const CStr& contents);
  // Refreshes a listed party; false when from is not listed.
  bool RefreshListed(const ZVGatewayAddress& from, const CStr& name);

  const ECCKeyManager& keys_;
  Environment env_;

  mutable std::mutex lock_;  // guards everything below
  std::vector<ZVMGatewayChannelRef> channels_;
  std::vector<ZVGatewayAvailableParty> parties_;
  bool channelLostReported_ = false;
};

// The list box's view of the parties: a filter on the name and the rows it
// leaves visible, with one grey placeholder row when none is.
class ZVMGatewayPartyView {
 public:
  static constexpr int32_t kColumns = 3;
  static constexpr const char* kPlaceholder = "Searching...";

  // True when the records changed (other addresses, order or texts); the
  // filter then runs again.
  bool SetData(const std::vector<ZVGatewayAvailableParty>& parties);
  // True when the visible rows changed.
  bool SetFilter(const CStr& filter);

  bool HasVisibleRows() const { return !visible_.empty(); }
  // The list's item count: the visible rows, or 1 for the placeholder.
  int32_t GetItemCount() const { return visible_.empty() ? 1 : static_cast<int32_t>(visible_.size()); }
  // Column 0 the name, 1 the IP address, 2 the host name; the placeholder
  // reads "Searching..." in every column.
  CStr GetItemText(int32_t row, int32_t column) const;
  // The party at a visible row, or null.
  const ZVGatewayAvailableParty* GetRow(int32_t row) const;
  // The row of the party at that address, or -1.
  int32_t FindRow(const ZVGatewayAddress& address) const;

 private:
  std::vector<ZVGatewayAvailableParty> parties_;
  CStr filter_;
  std::vector<size_t> visible_;  // positions into parties_
};

#endif  // ZORVIK_MONITOR_MODEL_ZVMGATEWAYCHOOSERMODEL_H
