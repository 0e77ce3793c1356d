#include "monitor/selection/ZVMBackupSelectionDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "backup/BackupSelectionProxy.h"
#include "backup/ZFoundBackupFileList.h"
#include "core/ZXRMethodResponse.h"  // the proxy keeps its replies by value
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPortUsers.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "monitor/WxScrollBars.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/BackupSelectionRules.h"
#include "monitor/model/NetworkShareConnection.h"
#include "monitor/model/ZVMConfiguration.h"
#include "monitor/selection/BackupSelectionPanel.h"
#include "monitor/selection/FileTypesList.h"
#include "monitor/selection/SelectedFileList.h"
#include "monitor/selection/SelectionOptionPanels.h"

namespace {

constexpr const char* kSelectionPlacementKey = "backupselection";
constexpr const char* kFileTypesKey = "backupselection.fileTypes";
constexpr const char* kSelectedFilesKey = "backupselection.selectedFiles";
constexpr const char* kExpandedNodeKey = "backupselection.expandednode";
constexpr int kListMinWidth = 100;  // the lists scroll sideways below this

// The options column is as wide as its widest row (the backup choice) and
// a vertical bar, so it scrolls only downwards; the dialog's least width
// grows with it.
void KeepOptionsColumnWide(wxWindow* dialog, wxScrolledWindow* column) {
  const int wanted = column->GetSizer()->CalcMin().x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, column);
  const int least = column->GetMinSize().x;
  if (wanted <= least) return;
  column->SetMinSize(wxSize(wanted, -1));
  dialog->SetMinSize(wxSize(dialog->GetMinSize().x + wanted - least, dialog->GetMinSize().y));
}

wxTreeItemId ItemOf(IFolderTreeView::Item item) { return wxTreeItemId(item); }

}  // namespace

ZVMBackupSelectionDialog::ZVMBackupSelectionDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                                   const wxPoint& position, const wxSize& size, long style,
                                                   const wxString& name, SelectionDialogSeams seams)
    : wxDialog(parent, id, title, position, size, style, name),
      think(seams.thinkWait),
      seams_(std::move(seams)),
      ownPrompter_(this) {
  // The timer is its own event handler: another timer of the same id (the
  // application's tick) never reaches this one's handler.
  thinkTimer_.SetOwner(&thinkTimer_, kTimerId);
  thinkTimer_.Bind(wxEVT_TIMER, &ZVMBackupSelectionDialog::OnThinkTimer, this);
}

ZVMBackupSelectionDialog::~ZVMBackupSelectionDialog() {
  // The thread goes first: it uses the pacer and the controller.
  thinkTimer_.Stop();
  thinkThread_.reset();
  if (seams_.uiState != nullptr && tree_ != nullptr) {
    int32_t expanded = 0;
    for (int32_t type : {4, 2, 3}) {
      IFolderTreeView::Item item = model_->defaultNodeItems[type - 1];
      if (item != nullptr && tree_->IsExpanded(ItemOf(item))) {
        expanded = StoredValueForDefaultNodeType(type);
        break;
      }
    }
    seams_.uiState->SetString(kExpandedNodeKey, CStrFormat("%d", expanded).c_str());
    seams_.uiState->SaveColumnWidths(kFileTypesKey, fileTypes_);
    seams_.uiState->SaveColumnWidths(kSelectedFilesKey, selectedFiles_);
    seams_.uiState->SaveWindowPlacement(kSelectionPlacementKey, this);
  }
  selectionProxy.reset();  // "backupsel.Delete"
  // The items point at the model's nodes: they go first.
  if (tree_ != nullptr) {
    tree_->Unbind(wxEVT_DESTROY, &ZVMBackupSelectionDialog::OnTreeDestroyed, this);
    tree_->DeleteAllItems();
  }
}

void ZVMBackupSelectionDialog::OnTreeDestroyed(wxWindowDestroyEvent& event) {
  if (event.GetEventObject() == tree_) tree_ = nullptr;
  event.Skip();
}

CheckTreeCtrl* ZVMBackupSelectionDialog::CreateFolderTree(wxWindow* parent, const wxSize& size) {
  tree_ = new CheckTreeCtrl(parent, kTreeId, wxDefaultPosition, size,
                            wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT);
  tree_->AssignImageList(CreateFolderTreeImageList());
  // A tree that goes first (its parent destroyed before the dialog) takes
  // its items along; the dialog must not reach it afterwards.
  tree_->Bind(wxEVT_DESTROY, &ZVMBackupSelectionDialog::OnTreeDestroyed, this);
  view_ = std::make_unique<FolderTreeView>(*tree_);
  model_ = std::make_unique<FolderTreeModel>(*view_);
  return tree_;
}

void ZVMBackupSelectionDialog::Init(IZVManager* manager, const BackupJobConfig* job) {
  ZV_ASSERT_TEXT(manager != nullptr, "manager != NULL");
  ZV_ASSERT_TEXT(job != nullptr, "job != NULL");
  try {
    servicePlatform = manager->GetPlatform();
    selectionProxy = seams_.makeController ? seams_.makeController()
                                           : std::unique_ptr<IBackupSelectionController>(BackupSelectionProxy::Create());
    // The options panel keeps the manager: it is set before the controls.
    this->manager = manager;
    const int32_t bucketID = job->bucketConfig != nullptr ? job->bucketConfig->bucketID.GetValue() : 0;
    CreateControls(bucketID, job->backupJobType.GetValue());
    thinkTimer_.Start(kTimerIntervalMs);
    auto copy = std::make_unique<BackupJobConfig>(*job, false);
    selectionProxy->Init(this, copy.release(), CollectMountPaths(*job, servicePlatform), GetCurrentUserSID());
  } catch (ZVException& e) {
    thinkTimer_.Stop();
    ZV_RETHROW(e);
  }
  RequestFastThink();
  SetMinSize(wxSize(600, 400));
  KeepOptionsColumnWide(this, optionsColumn_);
  if (seams_.uiState != nullptr) {
    seams_.uiState->RestoreColumnWidths(kFileTypesKey, fileTypes_);
    seams_.uiState->RestoreColumnWidths(kSelectedFilesKey, selectedFiles_);
    seams_.uiState->RestoreWindowPlacement(kSelectionPlacementKey, this);
  }
  thinkThread_ = std::make_unique<SelectionThinkThread>(think, *selectionProxy);
  thinkThread_->Start();
}

void ZVMBackupSelectionDialog::CreateControls(int32_t bucketID, int32_t backupJobType) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* columns = new wxBoxSizer(wxHORIZONTAL);

  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(new wxStaticText(this, wxID_ANY, "Folders"), 0, wxBOTTOM, 5);
  left->Add(CreateFolderTree(this, wxSize(200, -1)), 1, wxEXPAND);
  columns->Add(left, 1, wxEXPAND | wxALL, 5);

  // The right column scrolls when the dialog is too small for what it shows.
  optionsColumn_ = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        wxVSCROLL | wxHSCROLL | wxTAB_TRAVERSAL);
  optionsColumn_->SetScrollRate(10, 10);
  UseClassicScrollBars(optionsColumn_);
  optionsColumn_->SetMinSize(wxSize(300, -1));
  wxWindow* column = optionsColumn_;
  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(new wxStaticText(column, wxID_ANY, "Backup Options"), 0, wxBOTTOM, 2);
  right->Add(new wxStaticLine(column, wxID_ANY), 0, wxEXPAND | wxBOTTOM, 5);

  IBackupSelectionController* controller = selectionProxy.get();
  backupPanel_ = new BackupSelectionPanel(column, this, controller, manager, bucketID, backupJobType);
  informationPanel_ = new InformationPanel(column, controller);
  addSharePanel_ = new AddNetworkSharePanel(column, controller);
  childPanel_ = new ChildFolderPanel(column, controller);
  excludedPanel_ = new ExcludedFolderPanel(column, controller);
  for (wxWindow* panel : std::initializer_list<wxWindow*>{backupPanel_, informationPanel_, addSharePanel_,
                                                          childPanel_, excludedPanel_}) {
    right->Add(panel, 0, wxEXPAND | wxBOTTOM, 5);
    panel->Show(panel == informationPanel_);
  }
  currentOptionPanel_ = informationPanel_;

  fileTypesSection_ = new wxPanel(column);
  auto* typesSizer = new wxBoxSizer(wxVERTICAL);
  fileTypesTitle_ = new wxStaticText(fileTypesSection_, wxID_ANY, "File types to backup");
  fileTypes_ = new FileTypesList(fileTypesSection_, wxSize(-1, 120));
  fileTypes_->AppendColumn("File Type", wxLIST_FORMAT_LEFT, 100);
  fileTypes_->AppendColumn("Count", wxLIST_FORMAT_LEFT, 75);
  fileTypes_->AppendColumn("Total Size", wxLIST_FORMAT_LEFT, 75);
  fileTypes_->AppendColumn("Extensions", wxLIST_FORMAT_LEFT, 125);
  // The service's type names and lists of extensions give up room, so
  // that the counts and sizes stay in view.
  ShareColumnWidth(fileTypes_, {0, 3});
  // The lists scroll their own columns sideways: widened to their texts
  // they would widen the whole options column past the dialog's edge.
  fileTypes_->SetMinSize(wxSize(kListMinWidth, 120));
  typesSizer->Add(fileTypesTitle_, 0, wxBOTTOM, 2);
  typesSizer->Add(fileTypes_, 1, wxEXPAND);
  fileTypesSection_->SetSizer(typesSizer);
  right->Add(fileTypesSection_, 1, wxEXPAND | wxBOTTOM, 5);
  fileTypesSection_->Hide();

  selectedFilesSection_ = new wxPanel(column);
  auto* filesSizer = new wxBoxSizer(wxVERTICAL);
  selectedFiles_ = new SelectedFileList(selectedFilesSection_, wxSize(-1, 120));
  selectedFiles_->SetMinSize(wxSize(kListMinWidth, 120));
  filesSizer->Add(new wxStaticText(selectedFilesSection_, wxID_ANY, "Selected Files"), 0, wxBOTTOM, 2);
  filesSizer->Add(selectedFiles_, 1, wxEXPAND);
  selectedFilesSection_->SetSizer(filesSizer);
  selectedFilesSection_->SetMinSize(wxSize(275, -1));
  right->Add(selectedFilesSection_, 1, wxEXPAND | wxBOTTOM, 5);
  selectedFilesSection_->Hide();

  shareLoginPanel_ = new UpdateNetworkSharePanel(column, controller);
  right->Add(shareLoginPanel_, 0, wxEXPAND);
  shareLoginPanel_->Hide();
  optionsColumn_->SetSizer(right);
  columns->Add(optionsColumn_, 1, wxEXPAND | wxALL, 5);

  top->Add(columns, 1, wxEXPAND);
  top->Add(CreateOkCancelRow(this), 0, wxALIGN_RIGHT | wxALL, 5);
  SetSizer(top);

  Bind(wxEVT_TREE_ITEM_EXPANDING, &ZVMBackupSelectionDialog::OnTreeItemExpanding, this, kTreeId);
  Bind(wxEVT_TREE_SEL_CHANGED, &ZVMBackupSelectionDialog::OnTreeSelChanged, this, kTreeId);
  Bind(wxEVT_TREE_SEL_CHANGING, &ZVMBackupSelectionDialog::OnTreeSelChanging, this, kTreeId);
  Bind(EVT_CHECKTREE_TOGGLE, &ZVMBackupSelectionDialog::OnTreeItemToggled, this, kTreeId);
  Bind(CheckListToggledEvent, &ZVMBackupSelectionDialog::OnFileListToggled, this, SelectedFileList::kId);
  Bind(CheckListToggledEvent, &ZVMBackupSelectionDialog::OnFileTypeListToggled, this, FileTypesList::kId);
  Bind(wxEVT_RADIOBUTTON, &ZVMBackupSelectionDialog::OnOptionsControlChanged, this, BackupSelectionPanel::kRadioId);
  Bind(wxEVT_COMBOBOX, &ZVMBackupSelectionDialog::OnOptionsControlChanged, this, BackupSelectionPanel::kChoiceId);
  Bind(wxEVT_CHECKBOX, &ZVMBackupSelectionDialog::OnOptionsControlChanged, this, BackupSelectionPanel::kSubdirsId);
  Bind(wxEVT_CHECKBOX, &ZVMBackupSelectionDialog::OnExcludeFolderClicked, this, ChildFolderPanel::kExcludeId);
  Bind(wxEVT_BUTTON, &ZVMBackupSelectionDialog::OnAddNetworkShare, this, AddNetworkSharePanel::kAddId);
  Bind(wxEVT_BUTTON, &ZVMBackupSelectionDialog::OnUpdateNetworkShare, this, UpdateNetworkSharePanel::kTestLoginId);
  Bind(wxEVT_TEXT_ENTER, &ZVMBackupSelectionDialog::OnAddNetworkShare, this, kShareFieldId);
}

void ZVMBackupSelectionDialog::RelayoutOptions() {
  KeepOptionsColumnWide(this, optionsColumn_);
  optionsColumn_->FitInside();
  optionsColumn_->Layout();
  Layout();
}

void ZVMBackupSelectionDialog::EndRun(int code) {
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
    Hide();
  }
}

FolderTreeNode* ZVMBackupSelectionDialog::FindSelectedNode() {
  if (tree_ == nullptr) return nullptr;
  const wxTreeItemId item = tree_->GetSelection();
  return item.IsOk() ? view_->GetItemNode(item.GetID()) : nullptr;
}

// --- view operations ---

void ZVMBackupSelectionDialog::AddFile(const char* fileName, int64_t size, int32_t checkState) {
  selectedFiles_->AddFile(CStr(fileName != nullptr ? fileName : ""), size, checkState);
}

void ZVMBackupSelectionDialog::AddFiles(const ZFoundBackupFileList& files) { selectedFiles_->AddFiles(files); }

void ZVMBackupSelectionDialog::ExpandDefaultTreeNode() {
  if (!initialPath.IsEmpty()) {
    selectionProxy->ExpandPath(initialPath);
    RequestFastThink();
    return;
  }
  const int32_t stored = seams_.uiState != nullptr ? seams_.uiState->GetInt(kExpandedNodeKey, 0) : 0;
  IFolderTreeView::Item item = model_->defaultNodeItems[DefaultNodeTypeForStoredValue(stored) - 1];
  if (item != nullptr) tree_->Expand(ItemOf(item));
}

void ZVMBackupSelectionDialog::SetBackupView(int32_t view) {
  const BackupViewLayout layout = BackupViewLayoutFor(view);
  currentOptionPanel_->Hide();
  if (layout.changesPanel) {
    switch (layout.panel) {
      case SelectionOptionPanel::Information: currentOptionPanel_ = informationPanel_; break;
      case SelectionOptionPanel::Backup: currentOptionPanel_ = backupPanel_; break;
      case SelectionOptionPanel::AddNetworkShare: currentOptionPanel_ = addSharePanel_; break;
      case SelectionOptionPanel::ChildFolder: currentOptionPanel_ = childPanel_; break;
      case SelectionOptionPanel::ExcludedFolder: currentOptionPanel_ = excludedPanel_; break;
    }
    if (layout.informationText != nullptr) informationPanel_->SetText(layout.informationText);
  }
  currentOptionPanel_->Show();
  shareLoginPanel_->Hide();
  selectedFilesSection_->Hide();
  if (layout.folderSections) {
    if (IsNetworkShareNodeSelected()) shareLoginPanel_->Show();
    selectedFilesSection_->Show();
  }
  if (!layout.keepsFileTypes && fileTypesShown_) {
    fileTypesSection_->Hide();
    fileTypesShown_ = false;
  }
  RelayoutOptions();
}

void ZVMBackupSelectionDialog::SetBackupOptionsExcludedReason(int32_t reason) {
  excludedPanel_->SetExcludedReason(reason);
}

void ZVMBackupSelectionDialog::SetBackupOptionsIncludeType(int32_t includeType, bool includeSubdirs) {
  backupPanel_->SetIncludeType(includeType, includeSubdirs);
  const bool show = FileTypesShownFor(includeType);
  if (show != fileTypesShown_) {
    fileTypesShown_ = show;
    fileTypesSection_->Show(show);
    RelayoutOptions();
  }
  if (const char* title = FileTypesTitleFor(includeType)) fileTypesTitle_->SetLabel(title);
}

void ZVMBackupSelectionDialog::SetBackupOptionsExcludeFolder(bool excluded) {
  childPanel_->ExcludeBox()->SetValue(excluded);
}

void ZVMBackupSelectionDialog::SetBackupOptionsNetworkShareLogin(const char* userName, bool passwordStored) {
  shareLoginPanel_->SetLogin(userName != nullptr ? userName : "", passwordStored);
}

void ZVMBackupSelectionDialog::SetFileCheckState(const char* fileName, int32_t checkState) {
  selectedFiles_->SetFileCheckState(fileName != nullptr ? fileName : "", checkState);
}

void ZVMBackupSelectionDialog::UpdateFileTypeCount(const char* typeName, int32_t count, int64_t totalSize,
                                                   const ZorvikStringArray* extensions) {
  fileTypes_->UpdateFileTypeCount(typeName != nullptr ? typeName : "", count, totalSize, extensions);
}

void ZVMBackupSelectionDialog::UpdateFileTypeChecked(const char* typeName, int32_t checkState) {
  fileTypes_->UpdateFileTypeChecked(typeName != nullptr ? typeName : "", checkState);
}

void ZVMBackupSelectionDialog::ClearFileList() { selectedFiles_->ClearFileList(); }

void ZVMBackupSelectionDialog::ClearTypesList() { fileTypes_->ClearTypesList(); }

void ZVMBackupSelectionDialog::DisplayErrorMessage(const char* message, const char* title) {
  Prompter().ShowMessage(message != nullptr ? message : "", title != nullptr ? title : "", PromptButtons::Ok,
                         PromptIcon::Warning);
}

// --- the timer ---

void ZVMBackupSelectionDialog::OnThinkTimer(wxTimerEvent&) {
  // A message box a view operation opens runs a nested loop in which the
  // timer keeps firing.
  if (timerBusy_) return;
  timerBusy_ = true;
  try {
    selectionProxy->ThinkForeground();
    fileTypes_->ShowChanges();
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(2, 2, e, "Backup selection closed");
    thinkTimer_.Stop();
    EndRun(wxID_CANCEL);
    switch (ClassifySelectionFailure(e)) {
      case SelectionFailurePath::AnotherClient:
        if (seams_.onAnotherClientConnected) seams_.onAnotherClientConnected();
        break;
      case SelectionFailurePath::ServiceLost:
        if (seams_.onServiceLost) seams_.onServiceLost(false);
        break;
      case SelectionFailurePath::CloseOnly: break;
    }
  }
  timerBusy_ = false;
}

// --- handlers ---

void ZVMBackupSelectionDialog::OnTreeItemExpanding(wxTreeEvent& event) {
  const wxTreeItemId item = event.GetItem();
  if (!item.IsOk() || !HasOnlyPlaceholder(item)) return;
  FolderTreeNode* node = GetTreeNodeData(item);
  if (node->type == 1 || node->type == 2 || node->type == 4) tree_->SelectItem(item);
  model_->RemovePlaceholder(item.GetID());
  selectionProxy->ExpandPlaceholderParent(node->nodeID);
  RequestFastThink();
}

void ZVMBackupSelectionDialog::OnTreeSelChanged(wxTreeEvent& event) {
  const wxTreeItemId item = event.GetItem();
  if (!item.IsOk()) return;
  FolderTreeNode* node = view_->GetItemNode(item.GetID());
  if (node == nullptr) return;
  selectionProxy->OnSelectedNodeChanged(node->nodeID, true);
  RequestFastThink();
}

void ZVMBackupSelectionDialog::OnTreeSelChanging(wxTreeEvent&) {
  if (IsNetworkShareNodeSelected() && shareLoginPanel_->IsEdited()) {
    SaveNetworkShareCredentials(shareLoginPanel_->GetUserName(), shareLoginPanel_->GetPassword());
  }
}

void ZVMBackupSelectionDialog::OnTreeItemToggled(wxTreeEvent& event) {
  const wxTreeItemId item = event.GetItem();
  if (!item.IsOk()) return;
  FolderTreeNode* node = GetTreeNodeData(item);
  if (node->checkState == 4) {
    const CStr question =
        CStrFormat("Are you sure you no longer want to backup %!?", WxToUtf8(tree_->GetItemText(item)));
    if (Prompter().ShowMessage(question, "Confirmation required", PromptButtons::YesNo, PromptIcon::Question) !=
        PromptAnswer::Yes) {
      return;
    }
  }
  selectionProxy->OnNodeChecked(node->nodeID);
  RequestFastThink();
}

void ZVMBackupSelectionDialog::OnFileListToggled(wxListEvent& event) {
  selectionProxy->OnFileChecked(selectedFiles_->GetFileName(event.GetIndex()).c_str());
  RequestFastThink();
}

void ZVMBackupSelectionDialog::OnFileTypeListToggled(wxListEvent& event) {
  selectionProxy->OnFileTypeChecked(fileTypes_->GetItemName(event.GetIndex()).c_str());
  RequestFastThink();
}

void ZVMBackupSelectionDialog::OnOptionsControlChanged(wxCommandEvent&) {
  FolderTreeNode* node = FindSelectedNode();
  if (node == nullptr) return;
  selectionProxy->OnBackupOptionsChanged(node->nodeID, backupPanel_->GetIncludeType(),
                                         backupPanel_->GetIncludeSubdirs());
  RequestFastThink();
}

void ZVMBackupSelectionDialog::OnExcludeFolderClicked(wxCommandEvent&) {
  FolderTreeNode* node = FindSelectedNode();
  if (node == nullptr) return;
  selectionProxy->OnFolderExcludedChanged(node->nodeID, childPanel_->ExcludeBox()->GetValue());
  RequestFastThink();
}

// --- network shares ---

bool ZVMBackupSelectionDialog::IsNetworkShareNodeSelected() {
  if (servicePlatform != 0 || tree_ == nullptr) return false;
  const wxTreeItemId item = tree_->GetSelection();
  if (!item.IsOk()) return false;
  const wxTreeItemId parent = tree_->GetItemParent(item);
  if (!parent.IsOk()) return false;
  FolderTreeNode* nodeParent = view_->GetItemNode(parent.GetID());
  ZV_ASSERT_TEXT(nodeParent != nullptr, "nodeParent != NULL");
  return nodeParent->type == 6;
}

bool ZVMBackupSelectionDialog::TryAddNetworkShare(const CStr& path, CStr& userName, const CStr& password) {
  if (servicePlatform != 0) return false;
  const int32_t cancelled = manager->NetCancelConnection(path.c_str());
  if (cancelled != 0 && cancelled != 5) {
    ZTRACE(LEVEL_VERBOSE,
           "ZVMBackupSelectionDialog::TryAddNetworkShare() could not cancel net connection to test username and "
           "password. Windows returned: %d",
           cancelled);
  }
  return NetAddConnectionSmart(*manager, path.c_str(), userName, password.c_str());
}

void ZVMBackupSelectionDialog::SaveNetworkShareCredentials(const CStr& userName, const CStr& password) {
  FolderTreeNode* node = GetSelectedTreeNodeData();
  ZV_ASSERT_TEXT(node != nullptr, "node != NULL");
  selectionProxy->UpdateNetworkShare(node->path, userName, password);
  RequestFastThink();
}

void ZVMBackupSelectionDialog::OnAddNetworkShare(wxCommandEvent&) {
  wxBusyCursor busy;
  const CStr path = addSharePanel_->GetPath();
  if (path.IsEmpty()) return;
  CStr userName = addSharePanel_->GetUserName();
  const CStr password = addSharePanel_->GetPassword();
  if (TryAddNetworkShare(path, userName, password)) {
    selectionProxy->AddNetworkShare(path, userName, password);
    addSharePanel_->Clear();
    RequestFastThink();
    return;
  }
  Prompter().ShowMessage(
      "Zorvik Server Dazived cannot access the network share.\n\nThere may be a typo in the UNC path, or the username "
      "and password may be incorrect.",
      "Network Error", PromptButtons::Ok, PromptIcon::Error);
}

void ZVMBackupSelectionDialog::OnUpdateNetworkShare(wxCommandEvent&) {
  FolderTreeNode* node = GetSelectedTreeNodeData();
  ZV_ASSERT_TEXT(node != nullptr, "node != NULL");
  const CStr path = node->path;
  const int32_t nodeID = node->nodeID;
  CStr userName = shareLoginPanel_->GetUserName();
  const CStr password = shareLoginPanel_->GetPassword();
  if (!TryAddNetworkShare(path, userName, password)) {
    Prompter().ShowMessage(
        "Zorvik Server Dazived cannot access the network share. Please check your username and password, then try "
        "again.",
        "Network Error", PromptButtons::Ok, PromptIcon::Error);
    return;
  }
  Prompter().ShowMessage("Zorvik Server Dazived successfully connected the network share.", "Network Share Connected",
                         PromptButtons::Ok, PromptIcon::Information);
  SaveNetworkShareCredentials(userName, password);
  model_->CollapseToPlaceholder(nodeID);
}

std::unique_ptr<BackupJobConfig> ZVMBackupSelectionDialog::CreateBackupJobConfig() {
  try {
    if (IsNetworkShareNodeSelected() && shareLoginPanel_->IsEdited()) {
      SaveNetworkShareCredentials(shareLoginPanel_->GetUserName(), shareLoginPanel_->GetPassword());
    }
    return std::unique_ptr<BackupJobConfig>(selectionProxy->CreateBackupJobConfig());
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
