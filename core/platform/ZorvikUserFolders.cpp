// The common folders of one user.
#include "core/platform/ZorvikUserFolders.h"

#include "core/ZorvikPaths.h"
#include "core/ZorvikPortUsers.h"

namespace {

struct SpecialEntry {
  int folder;
  SelectionFolderType type;
  const char* displayName;
};

constexpr SpecialEntry kSpecialEntries[] = {
    {kFolderDesktop, sftDesktop, "Desktop"},     {kFolderPersonal, sftDocuments, "Documents"},
    {kFolderMyPictures, sftPictures, "Pictures"}, {kFolderMyMusic, sftMusic, "Music"},
    {kFolderMyVideo, sftVideos, "Video"},        {kFolderFonts, sftFonts, "Fonts"},
    {kFolderFavorites, sftFavorites, "Favorites"},
};

struct ProgramEntry {
  const char* relativePath;  // below the home folder
  SelectionFolderType type;
  const char* displayName;
};

constexpr ProgramEntry kProgramEntries[] = {
    {".mozilla/firefox", sftBrowserSettings, "Firefox Settings"},
    {".mozilla-thunderbird", sftEmail, "Mozilla Thunderbird"},
    {".thunderbird", sftEmail, "Thunderbird"},
};

}  // namespace

std::vector<CommonFolderInfo> ListPlatformCommonFolders(const char* sid) {
  std::vector<CommonFolderInfo> list;
  if (sid == nullptr) return list;
  for (const SpecialEntry& entry : kSpecialEntries) {
    const CStr path = GetSpecialFolderByUserUTF8(entry.folder, sid);
    if (!path.IsEmpty()) list.push_back({entry.type, path, CStr(entry.displayName)});
  }

  const CStr home = GetUserProfilePath(sid);
  if (home.IsEmpty()) return list;
  for (const ProgramEntry& entry : kProgramEntries) {
    list.push_back({entry.type, JoinPath(home, entry.relativePath, true), CStr(entry.displayName)});
  }
  return list;
}
