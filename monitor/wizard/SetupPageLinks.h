// The links of the setup pages to the maker's web-services redirect page
// ("/redir.ashx?urlindex=<index>" over HTTPS on the account web-services
// host). A click opens the page through the URL opener (the desktop's
// browser unless a test gives its own); a visited link keeps the colour of
// an unvisited one. One per page; GUI thread only.
#ifndef ZORVIK_MONITOR_WIZARD_SETUPPAGELINKS_H
#define ZORVIK_MONITOR_WIZARD_SETUPPAGELINKS_H

#include <wx/hyperlink.h>

#include "monitor/model/IUrlOpener.h"

class SetupPageLinks {
 public:
  // opener: not owned; null: the desktop's browser.
  void SetOpener(IUrlOpener* opener) { opener_ = opener != nullptr ? opener : &own_; }
  // A link to the redirect page of urlIndex.
  wxHyperlinkCtrl* Create(wxWindow* parent, const char* label, const char* urlIndex);
  // A link without a target; its click is the page's own event of id.
  static wxHyperlinkCtrl* CreatePlain(wxWindow* parent, wxWindowID id, const char* label);

 private:
  XdgUrlOpener own_;
  IUrlOpener* opener_ = &own_;
};

#endif  // ZORVIK_MONITOR_WIZARD_SETUPPAGELINKS_H
