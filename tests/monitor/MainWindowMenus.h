// The main window's menus as lines of text, for comparing in window tests.
#ifndef ZORVIK_TESTS_MONITOR_MAINWINDOWMENUS_H
#define ZORVIK_TESTS_MONITOR_MAINWINDOWMENUS_H

#include <wx/menu.h>

#include <string>
#include <vector>

inline std::string Text(const wxString& text) { return text.utf8_str().data(); }

// The labels of a menu's items, submenus' items indented by "> ", with
// "(off)" after a disabled one and "--" for a separator.
inline void DescribeMenu(wxMenu* menu, const std::string& indent, std::vector<std::string>& lines) {
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSeparator()) {
      lines.push_back(indent + "--");
      continue;
    }
    lines.push_back(indent + Text(item->GetItemLabelText()) + (item->IsEnabled() ? "" : " (off)"));
    if (item->GetSubMenu() != nullptr) DescribeMenu(item->GetSubMenu(), indent + "> ", lines);
  }
}

inline std::vector<std::string> DescribeMenu(wxMenu* menu) {
  std::vector<std::string> lines;
  DescribeMenu(menu, "", lines);
  return lines;
}

#endif  // ZORVIK_TESTS_MONITOR_MAINWINDOWMENUS_H
