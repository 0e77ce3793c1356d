#include "monitor/configure/AmazonAccountsListCtrl.h"

#include "config/GlobalConfig.h"
#include "monitor/WxText.h"

AmazonAccountsListCtrl::AmazonAccountsListCtrl(wxWindow* parent, GlobalConfig* config)
    : SortableListCtrl(parent, kId, wxDefaultPosition, wxSize(400, 100), wxLC_REPORT | wxLC_VIRTUAL),
      config_(config) {
  InsertColumn(0, "Nickname", wxLIST_FORMAT_LEFT, 189);
  InsertColumn(1, "Access Key", wxLIST_FORMAT_LEFT, 189);
}

ConfigAmazonAccount* AmazonAccountsListCtrl::AccountAt(long row) const {
  if (row < 0) return nullptr;
  ConfigAmazonAccount* account = config_->amazonAccounts.GetHead();
  for (long i = 0; account != nullptr && i < row; ++i) account = config_->amazonAccounts.Next(account);
  return account;
}

wxString AmazonAccountsListCtrl::OnGetItemText(long item, long column) const {
  if (item >= config_->amazonAccounts.GetCount()) return wxString();
  const ConfigAmazonAccount* account = AccountAt(item);
  if (account == nullptr) return "NULL account";
  return Utf8ToWx(column == 0 ? account->nickname.GetValue() : account->accessKey.GetValue());
}

wxListItemAttr* AmazonAccountsListCtrl::OnGetItemAttr(long) const { return &plain_; }
