#include "monitor/ZVMGatewayServiceConnectPanel.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>
#include <ctime>

#include "core/ZVException.h"
#include "core/ZXRTransport.h"
#include "core/ZorvikTrace.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "net/ZVGatewayConnection.h"
#include "net/ZVGatewayMessage.h"
#include "net/ZXRGatewayTransport.h"

wxDEFINE_EVENT(GatewayPartiesChangedEvent, wxCommandEvent);
wxDEFINE_EVENT(GatewayServiceChosenEvent, wxCommandEvent);
wxDEFINE_EVENT(GatewayLoginDoneEvent, wxCommandEvent);

// --- the list box ----------------------------------------------------------------------

ZVMGatewayServiceListBox::ZVMGatewayServiceListBox(wxWindow* parent)
    : SortableListCtrl(parent, kId, wxDefaultPosition, wxDefaultSize,
                       wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL) {
  AppendColumn("Client", wxLIST_FORMAT_LEFT, 200);
  AppendColumn("IP Address", wxLIST_FORMAT_LEFT, 100);
  AppendColumn("Host Name", wxLIST_FORMAT_LEFT, 100);
  SetItemCount(1);
  Bind(wxEVT_SIZE, &ZVMGatewayServiceListBox::OnSize, this);
}

void ZVMGatewayServiceListBox::SetData(const std::vector<ZVGatewayAvailableParty>& parties) {
  ShowView(view_.SetData(parties));
}

void ZVMGatewayServiceListBox::SetFilter(const CStr& filter) { ShowView(view_.SetFilter(filter)); }

void ZVMGatewayServiceListBox::ShowView(bool changed) {
  if (!changed) return;
  for (long row = GetFirstSelected(); row >= 0; row = GetNextSelected(row)) Select(row, false);
  SetItemCount(view_.GetItemCount());
  // Exactly one service left in view is selected at once.
  if (view_.GetItemCount() == 1 && view_.HasVisibleRows()) Select(0);
  wxListView::Refresh();
}

wxString ZVMGatewayServiceListBox::OnGetItemText(long item, long column) const {
  return Utf8ToWx(view_.GetItemText(static_cast<int32_t>(item), static_cast<int32_t>(column)));
}

wxListItemAttr* ZVMGatewayServiceListBox::OnGetItemAttr(long) const {
  attr_.SetTextColour(view_.HasVisibleRows() ? *wxBLACK : wxColour(128, 128, 128));
  return &attr_;
}

void ZVMGatewayServiceListBox::OnSize(wxSizeEvent& event) {
  int width = GetClientSize().GetWidth();
  if (GetScrollRange(wxVERTICAL) > GetScrollThumb(wxVERTICAL)) {
    width -= wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
  }
  if (width > 0) {
    SetColumnWidth(0, width * 60 / 100);
    SetColumnWidth(1, width * 20 / 100);
    SetColumnWidth(2, width * 20 / 100);
  }
  event.Skip();
}

// --- the panel ---------------------------------------------------------------------------

namespace {

int64_t WallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

ZVMGatewayServiceConnectPanel::ZVMGatewayServiceConnectPanel(wxWindow* parent, ZVGatewayConnection* connection,
                                                             wxWindow* owner, const ECCKeyManager& keys,
                                                             std::function<int64_t()> nowSeconds)
    : wxPanel(parent, kId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER),
      AsyncThread("GatewayServiceConnectPanel"),
      connection_(connection),
      owner_(owner),
      model_(keys,
             {[connection](const ZVGatewayAddress& to, uint16_t kind, const CStr& contents) {
                ZVGatewayMessage message(to, ZVGatewayProtocolMatchmaker, kind, contents);
                connection->SendMessageW(message);
              },
              [connection](const ZVMGatewayChannelRef& channel) {
                ZVGatewayChannel* joined = connection->FindChannel(channel.name);
                if (joined == nullptr || joined->address != channel.address) {
                  return ZVMGatewayChooserModel::kChannelGone;
                }
                return joined->state;
              },
              nowSeconds ? std::move(nowSeconds) : std::function<int64_t()>(WallSeconds)}),
      timer_(this, kTimerId) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(CreateStaticText(this, wxID_ANY, "Select a server to connect to:", 0, 0, 300), 0, wxALL, 10);
  listBox_ = new ZVMGatewayServiceListBox(this);
  listBox_->SetMinSize(wxSize(500, 300));
  sizer->Add(listBox_, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
  sizer->Add(new wxStaticText(this, wxID_ANY, "Search:"), 0, wxALL, 10);
  searchField_ = new wxTextCtrl(this, kSearchId);
  sizer->Add(searchField_, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  connectButton_ = new wxButton(this, wxID_OK, "Connect");
  connectButton_->SetDefault();
  connectButton_->Disable();
  buttons->Add(connectButton_, 0, wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL, 5);
  sizer->Add(buttons, 0, wxALIGN_RIGHT);
  SetSizer(sizer);

  Bind(wxEVT_TIMER, &ZVMGatewayServiceConnectPanel::OnTimer, this, kTimerId);
  listBox_->Bind(wxEVT_LIST_ITEM_SELECTED, &ZVMGatewayServiceConnectPanel::OnSelectionChanged, this);
  listBox_->Bind(wxEVT_LIST_ITEM_DESELECTED, &ZVMGatewayServiceConnectPanel::OnSelectionChanged, this);
  listBox_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &ZVMGatewayServiceConnectPanel::OnActivated, this);
  Bind(wxEVT_BUTTON, &ZVMGatewayServiceConnectPanel::OnConnect, this, wxID_OK);
  Bind(GatewayPartiesChangedEvent, &ZVMGatewayServiceConnectPanel::OnPartiesChanged, this);
  searchField_->Bind(wxEVT_TEXT, &ZVMGatewayServiceConnectPanel::OnSearchChanged, this);
}

ZVMGatewayServiceConnectPanel::~ZVMGatewayServiceConnectPanel() {
  if (registered_) connection_->UnregisterMessageHandler(ZVGatewayProtocolMatchmaker, this);
  Stop();
  timer_.Stop();
}

void ZVMGatewayServiceConnectPanel::SetChannelAddresses(const std::vector<ZVMGatewayChannelRef>& channels) {
  model_.SetChannelAddresses(channels);
  if (!registered_) {
    connection_->RegisterMessageHandler(ZVGatewayProtocolMatchmaker, this);
    registered_ = true;
  }
  timer_.Start(1000);
  Start();
}

void ZVMGatewayServiceConnectPanel::RequestExit() {
  AsyncThread::RequestExit();
  std::lock_guard<std::mutex> guard(wakeLock_);
  wakeRequested_ = true;
  wake_.notify_all();
}

void ZVMGatewayServiceConnectPanel::ExecuteAsyncThread() {
  while (!IsExitRequested()) {
    if (!model_.HelloPass()) {
      wxQueueEvent(owner_->GetEventHandler(), new wxCommandEvent(GatewayLoginDoneEvent));
    }
    std::unique_lock<std::mutex> guard(wakeLock_);
    wake_.wait_for(guard, std::chrono::milliseconds(kHelloIntervalMs), [this] { return wakeRequested_; });
  }
}

void ZVMGatewayServiceConnectPanel::OnGatewayMessage(ZVGatewayConnection&, ZVGatewayMessage& message) {
  if (message.protocol != ZVGatewayProtocolMatchmaker) {
    ZV_THROW(xAssertFailed, "%s", "gatewayMessage->protocol == ZVGatewayProtocolMatchmaker");
  }
  if (model_.OnMatchmakerMessage(message.address, message.kind, message.contents)) {
    wxQueueEvent(GetEventHandler(), new wxCommandEvent(GatewayPartiesChangedEvent));
  }
}

void ZVMGatewayServiceConnectPanel::DropParty(const ZVGatewayAddress& address) {
  model_.RemoveParty(address);
  listBox_->SetData(model_.GetParties());
  wxListEvent none;
  OnSelectionChanged(none);
}

void ZVMGatewayServiceConnectPanel::OnTimer(wxTimerEvent&) { OnTick(); }

void ZVMGatewayServiceConnectPanel::OnTick() {
  switch (model_.Tick()) {
    case ZVMGatewayChooserModel::TickResult::kRefresh:
      listBox_->SetData(model_.GetParties());
      break;
    case ZVMGatewayChooserModel::TickResult::kChannelLost: {
      listBox_->SetData({});
      wxMessageDialog box(this, "Channel lost.", "Message", wxOK | wxCENTRE);
      box.ShowModal();
      break;
    }
    case ZVMGatewayChooserModel::TickResult::kNothing:
      break;
  }
  wxListEvent none;
  OnSelectionChanged(none);
}

void ZVMGatewayServiceConnectPanel::OnSelectionChanged(wxListEvent&) {
  const long row = listBox_->GetFirstSelected();
  if (!listBox_->GetView().HasVisibleRows() && row >= 0) listBox_->Select(row, false);
  connectButton_->Enable(listBox_->GetView().HasVisibleRows() && listBox_->GetFirstSelected() >= 0);
}

void ZVMGatewayServiceConnectPanel::OnPartiesChanged(wxCommandEvent&) {
  listBox_->SetData(model_.GetParties());
  wxListEvent none;
  OnSelectionChanged(none);
}

void ZVMGatewayServiceConnectPanel::OnSearchChanged(wxCommandEvent&) {
  listBox_->SetFilter(WxToUtf8(searchField_->GetValue()));
  wxListEvent none;
  OnSelectionChanged(none);
}

void ZVMGatewayServiceConnectPanel::OnConnect(wxCommandEvent&) { Connect(); }
void ZVMGatewayServiceConnectPanel::OnActivated(wxListEvent&) { Connect(); }

void ZVMGatewayServiceConnectPanel::Connect() {
  const ZVGatewayAvailableParty* party = listBox_->GetView().GetRow(static_cast<int32_t>(listBox_->GetFirstSelected()));
  if (party == nullptr) return;
  chosen_ = party->address;
  chosenName_ = party->name;
  SetTransport(new ZXRGatewayTransport(connection_, chosen_));
  auto* chosen = new wxCommandEvent(GatewayServiceChosenEvent);
  chosen->SetString(Utf8ToWx(chosenName_));
  wxQueueEvent(GetParent()->GetEventHandler(), chosen);
}
