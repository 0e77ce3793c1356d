#include "monitor/configure/ZVMConfigureDialog.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/imaglist.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <functional>

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "monitor/WxScrollBars.h"
#include "monitor/WxText.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/configure/AddBucketPanel.h"
#include "monitor/configure/AppPageSeams.h"
#include "monitor/configure/BackupPageSeams.h"
#include "monitor/configure/DiskPageSeams.h"
#include "monitor/configure/JobPageSeams.h"
#include "monitor/configure/NetworkPageSeams.h"
#include "monitor/configure/SyncFolderPanel.h"
#include "monitor/configure/WelcomePanel.h"
#include "monitor/configure/ZVMConfigurePanel.h"
#include "monitor/dialogs/BackgroundBucketLister.h"
#include "monitor/dialogs/BannerStrip.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigTreeBuilder.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMConfiguration.h"
#include "net/ZVWebServices.h"

namespace {

constexpr int kDialogHeight = 550;
constexpr int kTreeWidth = 220;

}  // namespace

ZVMConfigureDialog::ZVMConfigureDialog(wxWindow* parent, const wxString& title, const wxString& name,
                                       ZVMConfigureDialogServices services)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxRESIZE_BORDER | wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, name),
      services_(std::move(services)),
      model_(*services_.time, MakeModelHooks()) {

  Bind(wxEVT_ACTIVATE, &ZVMConfigureDialog::OnActivate, this);
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    event.Skip();
    FitTreeWidth();
  });
  Bind(wxEVT_BUTTON, &ZVMConfigureDialog::OnOk, this, wxID_OK);
  Bind(wxEVT_TREE_SEL_CHANGING, &ZVMConfigureDialog::OnSelectionChanging, this, kConfigureTreeId);
  Bind(wxEVT_TREE_SEL_CHANGED, &ZVMConfigureDialog::OnSelectionChanged, this, kConfigureTreeId);
  // The tree's width is fixed: a label cut at its edge shows whole as a tip.
  Bind(
      wxEVT_TREE_ITEM_GETTOOLTIP,
      [this](wxTreeEvent& event) {
        if (tree_ != nullptr && event.GetItem().IsOk()) event.SetToolTip(tree_->GetItemText(event.GetItem()));
      },
      kConfigureTreeId);
  listReceiver_.Bind(BucketListReadyEvent, &ZVMConfigureDialog::OnBucketList, this);
  AddJobPageCreators(*this, JobPageSeams());
  AddDiskPageCreators(*this, DiskPageSeams());
  AddNetworkPageCreators(*this, NetworkPageSeams());
  AddAppPageCreators(*this, AppPageSeams());
  SetPageCreator(ConfigPageClass::AddBucket, [](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    auto* page = new AddBucketPanel(args.parent, &d, args.config);
    page->CreateControls();
    return static_cast<ZVMConfigurePanel*>(page);
  });
  SetPageCreator(ConfigPageClass::SyncFolder, [](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    auto* page = new SyncFolderPanel(args.parent, &d, args.config, args.bucket);
    page->CreateControls();
    return static_cast<ZVMConfigurePanel*>(page);
  });
  AddBackupPageCreators(*this, BackupPageSeams());
}

ConfigureDialogModel::Hooks ZVMConfigureDialog::MakeModelHooks() {
  ZV_ASSERT(services_.time != nullptr);
  ConfigureDialogModel::Hooks hooks;
  hooks.setDesktopNotifications = services_.setDesktopNotifications;
  hooks.waitingChanged = [this] { UpdateWaitingNote(); };
  hooks.refreshFromService = [this] {
    try {
      RefreshConfiguration(nullptr);
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "ZVMConfigureDialog::RefreshConfiguration");
      ZREPORT(2, 2, e, "The configuration could not be fetched: %s", e.GetErrorDetails().c_str());
    }
  };
  return hooks;
}

ZVMConfigureDialog::~ZVMConfigureDialog() {
  if (services_.uiState != nullptr) services_.uiState->SaveWindowPlacement(kConfigureDialogPlacement, this);
  RetireLister();
  for (std::thread& reaper : retiredListers_) reaper.join();
  // Every lister has ended and posted at most one result: free those still
  // queued (a tag no lister has drops them).
  listerTag_ = -1;
  listReceiver_.TakeQueued();
  // Retired pages are children: the toolkit destroys them with the dialog,
  // before the configurations they point into go with the model.
  retired_.clear();
}

void ZVMConfigureDialog::Init(IZVManager* manager) {
  ZV_ASSERT(manager != nullptr);
  model_.Init(*manager);

  auto* top = new wxBoxSizer(wxVERTICAL);
  const wxBitmap banner(ImageFromZpm(ZVImages::config_banner_zpm));
  top->Add(new BannerStrip(this, banner), 0, wxEXPAND);

  wxSize size(banner.GetWidth(), kDialogHeight);
  const wxRect area = DisplayArea();
  if (!area.IsEmpty()) size.DecTo(area.GetSize());
  SetSize(size);
  SetMinSize(size);

  if (!model_.IsOnline()) {
    auto* strip = new wxPanel(this, wxID_ANY);
    strip->SetBackgroundColour(wxColour("YELLOW"));
    auto* stripSizer = new wxBoxSizer(wxVERTICAL);
    auto* notice = CreateStaticText(
        strip, wxID_ANY, "Zorvik Server Dazived is offline; only a subset of configuration options are available.", 12,
        0, size.GetWidth() - 10);  // a narrow display gets two lines
    stripSizer->Add(notice, 0, wxALL, 5);
    strip->SetSizer(stripSizer);
    top->Add(strip, 0, wxEXPAND);
    top->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND);
  }

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  tree_ = new wxTreeCtrl(this, kConfigureTreeId, wxDefaultPosition, wxSize(kTreeWidth, -1),
                         wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE | wxNO_BORDER);
  // A label past the tree's widest still scrolls into view.
  UseClassicScrollBars(tree_);
  row->Add(tree_, 0, wxEXPAND);
  row->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0, wxEXPAND);
  pageArea_ = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   wxHSCROLL | wxVSCROLL | wxNO_BORDER);
  pageArea_->SetScrollRate(10, 10);
  // A page taller or wider than the area shows bars that can be seen.
  UseClassicScrollBars(pageArea_);
  pageSizer_ = new wxBoxSizer(wxVERTICAL);
  pageArea_->SetSizer(pageSizer_);
  pageArea_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    CallAfter([this] { FitPageTexts(); });
  });
  row->Add(pageArea_, 1, wxEXPAND);
  top->Add(row, 1, wxEXPAND);
  ShowPanel(wxTreeItemId());

  top->Add(new wxStaticLine(this, wxID_ANY), 0, wxEXPAND);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddSpacer(20);
  waitingNote_ = new wxStaticText(this, wxID_ANY, Utf8ToWx(kWaitingForServiceNote));
  waitingNote_->Hide();
  buttons->Add(waitingNote_, 0, wxALIGN_CENTER_VERTICAL);
  buttons->AddStretchSpacer();
  buttons->Add(CreateOkCancelRow(this, &ok_), 0, wxALL, 5);
  top->Add(buttons, 0, wxEXPAND);
  SetSizer(top);

  auto* images = new wxImageList(16, 16, true, kConfigTreeImageCount);
  for (int32_t i = 0; i < kConfigTreeImageCount; ++i) {
    images->Add(wxBitmap(ImageFromRecordName(GetConfigTreeImageName(static_cast<ConfigTreeImage>(i)))));
  }
  tree_->AssignImageList(images);
  wxFont font = tree_->GetFont();
  if (font.GetPointSize() < 10) {
    font.SetPointSize(10);
    tree_->SetFont(font);
  }

  if (services_.uiState != nullptr) services_.uiState->RestoreWindowPlacement(kConfigureDialogPlacement, this);
  if (!area.IsEmpty()) {
    wxSize now = GetSize();
    now.DecTo(area.GetSize());
    SetSize(now);
  }
  Layout();

  BuildTree();
  model_.FinishInit();
}

void ZVMConfigureDialog::FitTreeWidth() {
  if (tree_ == nullptr || !tree_->GetRootItem().IsOk()) return;
  // The tree places its labels when idle; placed now, a page made next
  // gets the room that is left (a page keeps the width of its first layout).
  tree_->OnInternalIdle();
  // Where the shown labels end, in the tree's own (unscrolled) coordinates.
  wxPoint end(0, 0);
  std::function<void(const wxTreeItemId&)> measure = [&](const wxTreeItemId& parent) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId item = tree_->GetFirstChild(parent, cookie); item.IsOk();
         item = tree_->GetNextChild(parent, cookie)) {
      wxRect label;
      if (tree_->GetBoundingRect(item, label, true)) {
        const wxPoint corner = tree_->CalcUnscrolledPosition(label.GetBottomRight());
        end.x = std::max(end.x, corner.x + 1);
        end.y = std::max(end.y, corner.y + 1);
      }
      if (tree_->IsExpanded(item)) measure(item);
    }
  };
  measure(tree_->GetRootItem());
  // The toolkit's tree scrolls a little past its last label (a line of 10
  // pixels and 2 more): that room is part of what the labels need, or a bar
  // shows for nothing. Rows taller than the tree bring a vertical bar.
  constexpr int kScrollMargin = 12;
  const bool tall = end.y + kScrollMargin > tree_->GetSize().GetHeight();
  const int bar = tall ? wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, tree_) : 0;
  const int widest = std::max(kTreeWidth, GetClientSize().GetWidth() / 3);
  const int width = std::clamp(end.x + kScrollMargin + bar, kTreeWidth, widest);
  if (width == tree_->GetMinSize().GetWidth()) return;
  tree_->SetMinSize(wxSize(width, -1));
  Layout();
}

wxRect ZVMConfigureDialog::DisplayArea() const {
  if (services_.displayArea) return services_.displayArea();
  if (wxDisplay::GetCount() == 0) return wxRect();
  return wxDisplay(0u).GetClientArea();
}

void ZVMConfigureDialog::BuildTree() {
  wxBusyCursor busy;
  rebuilding_ = true;
  tree_->Freeze();
  tree_->DeleteAllItems();
  addBucketNode_ = wxTreeItemId();
  std::unique_ptr<ConfigTreeNode> root(BuildConfigTree(*model_.GetWorkingCopy(), *model_.GetManager(), model_.IsOnline()));
  const wxTreeItemId rootItem = tree_->AddRoot("ROOT");
  for (const auto& child : root->children) AddNodes(rootItem, *child);
  tree_->Thaw();  // a frozen tree does not place its labels
  FitTreeWidth();
  ShowPanel(wxTreeItemId());
  RetireLister();
  rebuilding_ = false;
  if (model_.IsOnline()) {
    listed_ = false;
    lister_ = std::make_unique<BackgroundBucketLister>(model_.GetManager(), &listReceiver_, ++listerTag_);
    lister_->Start();
  }
}

void ZVMConfigureDialog::AddNodes(const wxTreeItemId& parent, const ConfigTreeNode& node) {
  auto* data = new TreeConfigData(node.pageKind, node.bucket, node.job);
  if (node.vault) data->vault = *node.vault;
  const int image = static_cast<int>(node.image);
  const wxTreeItemId item = tree_->AppendItem(parent, Utf8ToWx(node.label), image, image, data);
  if (node.pageKind == pkAddBucket) addBucketNode_ = item;
  for (const auto& child : node.children) AddNodes(item, *child);
  if (node.expanded) tree_->Expand(item);
}

TreeConfigData* ZVMConfigureDialog::DataOf(const wxTreeItemId& item) const {
  if (!item.IsOk()) return nullptr;
  return dynamic_cast<TreeConfigData*>(tree_->GetItemData(item));
}

void ZVMConfigureDialog::SetPageCreator(ConfigPageClass pageClass, PageCreator creator) {
  const auto index = static_cast<size_t>(pageClass);
  if (index < creators_.size()) creators_[index] = std::move(creator);
}

ZVMConfigurePanel* ZVMConfigureDialog::CreatePanel(const wxTreeItemId& item) {
  const TreeConfigData* data = DataOf(item);
  const ConfigPageChoice choice =
      data != nullptr ? ChooseConfigPage(data->pageKind, data->bucket) : ConfigPageChoice{};
  const PageCreator& creator = creators_[static_cast<size_t>(choice.pageClass)];
  if (data != nullptr && creator) {
    ConfigPageArgs args{pageArea_,
                        model_.GetWorkingCopy(),
                        choice.getsBucket ? data->bucket : nullptr,
                        choice.getsJob ? data->job : nullptr,
                        choice.newJobType,
                        choice.getsVault ? &data->vault : nullptr};
    if (ZVMConfigurePanel* page = creator(*this, args)) return page;
  }
  const PageCreator& welcome = creators_[static_cast<size_t>(ConfigPageClass::Welcome)];
  if (welcome) {
    ConfigPageArgs args{pageArea_, model_.GetWorkingCopy(), nullptr, nullptr, -1, nullptr};
    if (ZVMConfigurePanel* page = welcome(*this, args)) return page;
  }
  return MadeConfigPage(std::make_unique<WelcomePanel>(pageArea_, this, model_.GetWorkingCopy()));
}

void ZVMConfigureDialog::ShowPanel(const wxTreeItemId& item) {
  Freeze();
  if (current_ != nullptr) {
    pageSizer_->Detach(current_);
    current_->Hide();
    retired_.push_back(current_);
    if (retired_.size() > 2) {
      ZVMConfigurePanel* oldest = retired_.front();
      retired_.pop_front();
      // Hidden since it was left, so it sends no event now.
      oldest->Destroy();
    }
  }
  current_ = CreatePanel(item);
  pageSizer_->Insert(0, current_, 1, wxEXPAND);
  pageArea_->Layout();
  pageArea_->FitInside();
  current_->TransferDataToWindow();
  FitPageTexts();
  Thaw();
}

void ZVMConfigureDialog::FitPageTexts() {
  if (current_ == nullptr) return;
  // The page's texts wrap to the area's width (less a vertical scroll bar,
  // the page's side margin and a group's frame) so that a few words need
  // no sideways scrolling; a wider area gives them their room again.
  constexpr int kPageSideRoom = 20 + 10;
  const int width = pageArea_->GetSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, pageArea_) - kPageSideRoom;
  const wxSize before = current_->GetBestVirtualSize();
  FitTextsToWidth(current_, width);
  // The toolkit's groups ask for the width they were last laid out at: a
  // page laid out wider once (before its texts wrapped, or before the
  // vertical bar came) is laid out at the area's width again, so that its
  // groups give that room back instead of making the area scroll sideways.
  const int room = pageArea_->GetSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, pageArea_);
  const bool narrowed = current_->GetSize().x > room;
  if (narrowed) {
    ReleaseGroupWidths(current_);
    current_->SetSize(room, current_->GetSize().y);
    current_->Layout();
  }
  if (!narrowed && current_->GetBestVirtualSize() == before) return;
  pageArea_->Layout();
  pageArea_->FitInside();
}

void ZVMConfigureDialog::OnSelectionChanging(wxTreeEvent& event) {
  if (rebuilding_) return;
  const wxTreeItemId old = event.GetOldItem();
  if (!old.IsOk() || old == event.GetItem() || current_ == nullptr) return;
  if (!current_->Validate() || !current_->TransferDataFromWindow()) event.Veto();
}

void ZVMConfigureDialog::OnSelectionChanged(wxTreeEvent& event) {
  if (rebuilding_) return;
  if (event.GetItem() == event.GetOldItem()) return;
  ShowPanel(event.GetItem());
}

void ZVMConfigureDialog::OnOk(wxCommandEvent&) {
  if (model_.IsWaitingForRefresh()) return;
  if (current_ != nullptr && (!current_->Validate() || !current_->TransferDataFromWindow())) return;
  if (services_.uiState != nullptr) services_.uiState->SaveWindowPlacement(kConfigureDialogPlacement, this);
  model_.SetClosing();
  EndDialog(wxID_OK);
}

void ZVMConfigureDialog::OnActivate(wxActivateEvent& event) {
  if (event.GetActive() && ok_ != nullptr) ok_->SetFocus();
  event.Skip();
}

void ZVMConfigureDialog::OnBucketList(wxCommandEvent& event) {
  std::unique_ptr<FoundBucketInfoList> found(static_cast<FoundBucketInfoList*>(event.GetClientData()));
  if (event.GetExtraLong() == listerTag_) listed_ = true;
  if (found == nullptr || event.GetExtraLong() != listerTag_ || tree_ == nullptr) return;
  std::vector<DisconnectedBucketNode> nodes = GetDisconnectedBuckets(*found, *model_.GetWorkingCopy());
  if (nodes.empty()) return;
  const wxTreeItemId root = tree_->GetRootItem();
  wxTreeItemId after = addBucketNode_.IsOk() ? tree_->GetPrevSibling(addBucketNode_) : tree_->GetLastChild(root);
  tree_->Freeze();
  const int image = static_cast<int>(ConfigTreeImage::DisconnectedBucket);
  for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
    BucketConfig* bucket = node->bucket.get();
    disconnected_.push_back(std::move(node->bucket));
    auto* data = new TreeConfigData(pkDisconnectedBucket, bucket, nullptr);
    const wxString label = Utf8ToWx(node->label);
    if (after.IsOk()) {
      tree_->InsertItem(root, after, label, image, image, data);
    } else {
      tree_->PrependItem(root, label, image, image, data);
    }
  }
  tree_->Thaw();
  FitTreeWidth();
}

void ZVMConfigureDialog::RetireLister() {
  if (lister_ == nullptr) return;
  lister_->RequestExit();
  // Its link call may take its whole time-out: join it off the GUI thread.
  retiredListers_.emplace_back([lister = lister_.release()] { delete lister; });
}

void ZVMConfigureDialog::SelectPanel(int32_t pageKind, int32_t bucketID) {
  if (pageKind == pkWelcome || tree_ == nullptr) return;
  wxTreeItemId start = tree_->GetRootItem();
  if (bucketID != 0) {
    start = FindBucketNode(bucketID);
    if (!start.IsOk()) return;
  }
  const wxTreeItemId found = FindKind(start, pageKind);
  if (!found.IsOk()) return;
  tree_->SelectItem(found);
  tree_->EnsureVisible(found);
}

void ZVMConfigureDialog::SelectBucketNode(int32_t bucketID) {
  if (tree_ == nullptr) return;
  const wxTreeItemId node = FindBucketNode(bucketID);
  if (node.IsOk()) tree_->SelectItem(node);
}

wxTreeItemId ZVMConfigureDialog::FindBucketNode(int32_t bucketID) const {
  const BucketConfig* bucket = model_.GetWorkingCopy()->buckets.FindFirst(
      [bucketID](const BucketConfig& b) { return b.bucketID.GetValue() == bucketID; });
  if (bucket == nullptr) return wxTreeItemId();
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = tree_->GetFirstChild(tree_->GetRootItem(), cookie); child.IsOk();
       child = tree_->GetNextChild(tree_->GetRootItem(), cookie)) {
    const TreeConfigData* data = DataOf(child);
    if (data != nullptr && data->bucket == bucket) return child;
  }
  return wxTreeItemId();
}

wxTreeItemId ZVMConfigureDialog::FindKind(const wxTreeItemId& start, int32_t pageKind) const {
  const TreeConfigData* data = DataOf(start);
  if (data != nullptr && data->pageKind == pageKind) return start;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = tree_->GetFirstChild(start, cookie); child.IsOk();
       child = tree_->GetNextChild(start, cookie)) {
    const wxTreeItemId found = FindKind(child, pageKind);
    if (found.IsOk()) return found;
  }
  return wxTreeItemId();
}

void ZVMConfigureDialog::PersistConfigChanges(int32_t pageKind, int32_t bucketID) {
  if (model_.GetWorkingCopy()->IsModified()) {
    wxBusyCursor busy;
    model_.PersistConfigChanges(pageKind, bucketID);
  } else {
    model_.PersistConfigChanges(pageKind, bucketID);
  }
}

void ZVMConfigureDialog::RefreshConfiguration(const GlobalConfig* configuration) {
  if (!model_.RefreshConfiguration(configuration)) return;
  BuildTree();
  const ConfigureDialogModel::Page page = model_.TakeRememberedPage();
  if (page.pageKind != 0) {
    SelectPanel(page.pageKind, page.bucketID);
  } else if (page.bucketID != 0) {
    SelectBucketNode(page.bucketID);
  }
}

void ZVMConfigureDialog::NoteActionSent() { model_.NoteActionSent(); }

void ZVMConfigureDialog::EndDialog(int code) {
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
    Hide();
  }
}

void ZVMConfigureDialog::SetActionSeams(ConfigureActionSeams seams) {
  actionSeams_ = std::move(seams);
  actions_.reset();
}

ConfigureActions& ZVMConfigureDialog::Actions() {
  if (actions_ != nullptr) return *actions_;
  ConfigureActionSeams seams = actionSeams_;
  if (seams.prompter == nullptr) {
    if (actionPrompter_ == nullptr) actionPrompter_ = std::make_unique<WxUserPrompter>(this);
    seams.prompter = actionPrompter_.get();
  }
  if (!seams.reporter) {
    seams.reporter = [](int severity, const ZVException& e, const char* text) { ReportErrorToUser(severity, e, text); };
  }
  if (!seams.askLegacyKeys) {
    seams.askLegacyKeys = [this]() -> std::optional<CStr> {
      wxTextEntryDialog ask(this, "Enter your legacy encryption keys, one per line:", "Manage Legacy Keys",
                            wxEmptyString, wxOK | wxCANCEL | wxTE_MULTILINE, GetPosition());
      ask.SetSize(300, 300);
      if (ask.ShowModal() != wxID_OK) return std::nullopt;
      return WxToUtf8(ask.GetValue());
    };
  }
  actions_ = std::make_unique<ConfigureActions>(
      model_, std::move(seams), [this](int32_t pageKind, int32_t bucketID) { PersistConfigChanges(pageKind, bucketID); },
      [this](int code) { EndDialog(code); });
  return *actions_;
}

void ZVMConfigureDialog::RemoveBackupJob(BackupJobConfig* job) {
  if (job != nullptr) Actions().RemoveBackupJob(*job);
}

bool ZVMConfigureDialog::RemoveBucket(BucketConfig* disk) {
  return disk != nullptr && Actions().RemoveBucket(*disk);
}

void ZVMConfigureDialog::UpgradeBucket(BucketConfig* disk, const CStr& name, bool highSecurity, const CStr& password,
                                       bool encryptNames, bool deleteOld) {
  if (disk != nullptr) Actions().UpgradeBucket(*disk, name, highSecurity, password, encryptNames, deleteOld);
}

void ZVMConfigureDialog::AddBucket(BucketConfig* disk) {
  if (disk != nullptr) Actions().AddBucket(*disk);
}

bool ZVMConfigureDialog::CreateBackupJobWithConfig(BucketConfig* disk, BackupJobConfig* job, int32_t jobType) {
  if (disk == nullptr) {
    delete job;
    return false;
  }
  return Actions().CreateBackupJobWithConfig(*disk, job, jobType);
}

void ZVMConfigureDialog::ManageLegacyKeys(BucketConfig* disk) {
  if (disk != nullptr) Actions().ManageLegacyKeys(*disk);
}

void ZVMConfigureDialog::Logout() { Actions().Logout(); }

void ZVMConfigureDialog::UpdateWaitingNote() {
  if (ok_ == nullptr) return;
  const bool waiting = model_.IsWaitingForRefresh();
  ok_->Enable(!waiting);
  waitingNote_->Show(waiting);
  Layout();
}
