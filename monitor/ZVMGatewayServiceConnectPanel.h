// The service chooser: the part of the gateway login window that finds the
// services of the account on the relay, lists the verified ones in a list
// box with a search field, and on "Connect" installs the relay transport to
// the chosen service and tells the application.
//
// Threads: the relay's receive thread delivers matchmaker messages
// (OnGatewayMessage), the panel's own thread says hello every
// kHelloIntervalMs, the GUI thread runs the timer, the list and Connect. All
// shared state is in the model (ZVMGatewayChooserModel), under its lock; the
// other threads reach the windows only by posted events.
#ifndef ZORVIK_MONITOR_ZVMGATEWAYSERVICECONNECTPANEL_H
#define ZORVIK_MONITOR_ZVMGATEWAYSERVICECONNECTPANEL_H

#include <wx/panel.h>
#include <wx/timer.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "core/AsyncThread.h"
#include "monitor/dialogs/SortableListCtrl.h"
#include "monitor/model/ZVMGatewayChooserModel.h"
#include "net/ZVGatewayMessageHandler.h"

class ECCKeyManager;
class ZVGatewayConnection;
class wxButton;
class wxTextCtrl;

// Posted by the chooser's receive side when the parties changed.
wxDECLARE_EVENT(GatewayPartiesChangedEvent, wxCommandEvent);
// Posted to the parent when a service was chosen; the application handles it.
wxDECLARE_EVENT(GatewayServiceChosenEvent, wxCommandEvent);
// Posted to the owner when a hello could not be sent (reconnect).
wxDECLARE_EVENT(GatewayLoginDoneEvent, wxCommandEvent);

class ZVMGatewayServiceListBox : public SortableListCtrl {
 public:
  static constexpr wxWindowID kId = 10155;

  explicit ZVMGatewayServiceListBox(wxWindow* parent);

  void SetData(const std::vector<ZVGatewayAvailableParty>& parties);
  void SetFilter(const CStr& filter);
  const ZVMGatewayPartyView& GetView() const { return view_; }

 protected:
  wxString OnGetItemText(long item, long column) const override;
  wxListItemAttr* OnGetItemAttr(long item) const override;

 private:
  void ShowView(bool changed);
  void OnSize(wxSizeEvent& event);

  ZVMGatewayPartyView view_;
  mutable wxListItemAttr attr_;
};

class ZVMGatewayServiceConnectPanel : public wxPanel, public ZVGatewayMessageHandler, public AsyncThread {
 public:
  static constexpr wxWindowID kId = 10153;
  static constexpr wxWindowID kTimerId = 10154;
  static constexpr wxWindowID kSearchId = 10156;
  static constexpr int32_t kHelloIntervalMs = 5000;

  // connection and keys are not owned; owner gets GatewayLoginDoneEvent.
  // nowSeconds null reads the wall clock.
  ZVMGatewayServiceConnectPanel(wxWindow* parent, ZVGatewayConnection* connection, wxWindow* owner,
                                const ECCKeyManager& keys, std::function<int64_t()> nowSeconds = nullptr);
  ~ZVMGatewayServiceConnectPanel() override;

  // After each successful connection: the channels to say hello on.
  void SetChannelAddresses(const std::vector<ZVMGatewayChannelRef>& channels);

  void RequestExit() override;
  void OnGatewayMessage(ZVGatewayConnection& connection, ZVGatewayMessage& message) override;

  ZVMGatewayChooserModel& GetModel() { return model_; }
  ZVMGatewayServiceListBox* GetListBox() const { return listBox_; }
  wxButton* GetConnectButton() const { return connectButton_; }
  const ZVGatewayAddress& GetChosenAddress() const { return chosen_; }
  const CStr& GetChosenName() const { return chosenName_; }
  // Drops a service from the list (it could not prove itself at Connect).
  void DropParty(const ZVGatewayAddress& address);
  // The timer's work, callable by tests.
  void OnTick();

 protected:
  void ExecuteAsyncThread() override;

 private:
  void OnTimer(wxTimerEvent& event);
  void OnSelectionChanged(wxListEvent& event);
  void OnConnect(wxCommandEvent& event);
  void OnActivated(wxListEvent& event);
  void OnPartiesChanged(wxCommandEvent& event);
  void OnSearchChanged(wxCommandEvent& event);
  void Connect();

  ZVGatewayConnection* connection_;
  wxWindow* owner_;
  ZVMGatewayChooserModel model_;
  ZVMGatewayServiceListBox* listBox_ = nullptr;
  wxTextCtrl* searchField_ = nullptr;
  wxButton* connectButton_ = nullptr;
  wxTimer timer_;
  ZVGatewayAddress chosen_;
  CStr chosenName_;
  bool registered_ = false;

  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool wakeRequested_ = false;  // guarded by wakeLock_
};

#endif  // ZORVIK_MONITOR_ZVMGATEWAYSERVICECONNECTPANEL_H
