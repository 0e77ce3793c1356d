// The storage accounts of the working configuration as a virtual list: row
// n is the n-th entry of amazonAccounts, in configuration order ("Nickname",
// "Access Key"; the secret key is never shown). A header click does not
// reorder the rows. The list stores no rows: its owner sets the row count
// after the configuration changed.
#ifndef ZORVIK_MONITOR_CONFIGURE_AMAZONACCOUNTSLISTCTRL_H
#define ZORVIK_MONITOR_CONFIGURE_AMAZONACCOUNTSLISTCTRL_H

#include <wx/listctrl.h>

#include "monitor/dialogs/SortableListCtrl.h"

class ConfigAmazonAccount;
class GlobalConfig;

class AmazonAccountsListCtrl : public SortableListCtrl {
 public:
  static constexpr wxWindowID kId = 10141;

  // config: the working configuration; not owned.
  AmazonAccountsListCtrl(wxWindow* parent, GlobalConfig* config);

  // The entry of a row, or null when there is none.
  ConfigAmazonAccount* AccountAt(long row) const;

  wxString OnGetItemText(long item, long column) const override;
  wxListItemAttr* OnGetItemAttr(long item) const override;

 private:
  GlobalConfig* config_;
  mutable wxListItemAttr plain_;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_AMAZONACCOUNTSLISTCTRL_H
