// The common folders of one user that the backup selection offers under
// "Other Users" and uses to decide whether there are other users at all:
// the user's desktop, documents, pictures, music, videos, fonts and
// favorites (core/ZorvikPortUsers.h finds them), then the profile folders of
// the mail and browser programs the selection knows.
//
// On this system those programs keep their profiles below the home folder:
//   "Firefox Settings"     ~/.mozilla/firefox         (folder type 7)
//   "Mozilla Thunderbird"  ~/.mozilla-thunderbird     (folder type 5)
//   "Thunderbird"          ~/.thunderbird             (folder type 5)
// The mail programs that exist only on the other system (Outlook, Outlook
// Express, Windows Mail, Windows Live Mail) have no folder here and are not
// listed. Nothing here throws.
#pragma once

#include <cstdint>
#include <vector>

#include "core/CStr.h"

// The folder type of a node of the backup selection's tree (what its icon
// shows) and of a common-folder entry.
enum SelectionFolderType : int32_t {
  sftPlain = 0,
  sftDrive = 1,
  sftFavorites = 2,
  sftVideos = 3,
  sftPictures = 4,
  sftEmail = 5,
  sftDocuments = 6,
  sftBrowserSettings = 7,
  sftDesktop = 8,
  sftMusic = 9,
  sftFonts = 10,
};

struct CommonFolderInfo {
  int32_t folderType = sftPlain;
  CStr path;
  CStr displayName;
};

// The user's folders in the order above. The special folders are listed
// only when they exist; the program folders are listed whether or not they
// exist (callers test that), and only when the account has a home folder.
// An unknown account id gives an empty list.
std::vector<CommonFolderInfo> ListPlatformCommonFolders(const char* sid);
