#include "monitor/model/RestoreNames.h"

#include <cstring>

#include "core/ZorvikPaths.h"

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool IsDotName(std::string_view name) { return name.empty() || name == "." || name == ".."; }

// The own part of name: after the last '/' or backslash.
std::string_view OwnPart(std::string_view name) {
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

}  // namespace

ArchivedName ParseArchivedName(const CStr& baseName) {
  ArchivedName result;
  result.shownName = baseName;
  const std::string_view name = baseName.View();
  size_t digits = 0;
  if (name.substr(0, 7) == "ARCHIVE") {
    digits = 7;
  } else if (name.substr(0, 9) == "._ARCHIVE") {
    digits = 9;
  } else {
    return result;
  }
  size_t end = digits;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  if (end == digits || end >= name.size() || name[end] != '-') return result;
  int64_t time = 0;
  for (size_t i = digits; i < end; ++i) time = time * 10 + (name[i] - '0');
  result.archiveTime = static_cast<int32_t>(static_cast<uint32_t>(time));
  result.archived = true;
  const std::string_view shown = name.substr(name.find('-') + 1);
  result.shownName = CStr(shown);
  return result;
}

CStr ShownRestoreItem(const CStr& remotePath, const CStr& archivePath, const CStr& versionTime) {
  const std::string_view path = remotePath.View();
  const std::string_view archive = archivePath.View();
  if (archive.empty() || path.size() <= archive.size() || path.substr(0, archive.size()) != archive ||
      path[archive.size()] != '/') {
    return remotePath;
  }
  const std::string_view inside = path.substr(archive.size());  // "/docs/ARCHIVE...-a.txt"
  const size_t slash = inside.rfind('/');
  const ArchivedName name = ParseArchivedName(CStr(inside.substr(slash + 1)));
  CStr shown(inside.substr(0, slash + 1));
  shown.Append(name.shownName);
  if (name.archived && !versionTime.IsEmpty()) shown.AppendFormat(" (version of %s)", versionTime.c_str());
  return shown;
}

CStr OwnNameOf(const CStr& path) {
  std::string_view name = path.View();
  const size_t backslash = name.rfind('\\');
  if (backslash != std::string_view::npos) name = name.substr(backslash + 1);
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  return CStr(name);
}

bool IsShowableListedName(const CStr& name) {
  const std::string_view text = name.View();
  if (text.find('\0') != std::string_view::npos) return false;
  // The root of a slash system is listed as "/" itself.
  if (text == "/") return true;
  const std::string_view own = OwnPart(text);
  if (IsDotName(own)) return false;
  for (char c : own) {
    if (IsControl(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

CStr OriginalFolderFor(const CStr& path, int32_t platform) {
  const std::string_view text = path.View();
  const bool slashForm = text.empty() || (text.size() > 1 && text[1] == '/') ||
                         ((text.size() < 2 || text[1] != ':') && text.find('\\') == std::string_view::npos);
  if ((platform == 0) != slashForm) return path;
  return CStr();
}

std::optional<CStr> BuildRestoreTarget(const CStr& destination, const CStr& itemPath, int32_t platform) {
  if (!IsShowableListedName(itemPath)) return std::nullopt;
  const char separator = ServiceSeparator(platform);
  CStr base = destination;
  if (!base.EndsWith(separator)) base.Append(separator);
  CStr target = base;
  target.Append(OwnNameOf(itemPath));
  // The whole target loses the characters no file name may hold (a drive
  // colon stays); the cleaned name must still be one entry below the
  // cleaned destination.
  RemoveInvalidFilenameChars(target);
  RemoveInvalidFilenameChars(base);
  const std::string_view text = target.View();
  if (text.substr(0, base.Length()) != base.View()) return std::nullopt;
  const std::string_view name = text.substr(base.Length());
  if (IsDotName(name) || name.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  return target;
}

CStr JoinListedFilePath(const CStr& itemPath, const CStr& fileName) {
  CStr path = itemPath;
  path.Append(!itemPath.IsEmpty() && itemPath[0] != '/' ? '\\' : '/');
  path.Append(fileName);
  return path;
}

CStr RemoteChooserPath(const std::vector<CStr>& components, int32_t platform) {
  CStr path;
  for (const CStr& component : components) {
    path.Append('/');
    path.Append(component);
  }
  if (path.IsEmpty()) path = "/";
  if (platform == 0) {
    if (path.Length() > 1) {
      path.Delete(0, 1);
    } else {
      path.Empty();
    }
    path.ReplaceChar('/', '\\');
  }
  return path;
}

bool IsAcceptableNewFolderName(const CStr& name) {
  const std::string_view text = name.View();
  if (IsDotName(text)) return false;
  for (char c : text) {
    if (c == '/' || c == '\\' || c == '\0' || IsControl(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool ShareHoldsPath(const CStr& sharePath, const CStr& path) {
  std::string_view share = sharePath.View();
  while (share.size() > 2 && share.back() == '\\') share.remove_suffix(1);
  const std::string_view text = path.View();
  if (share.empty() || text.substr(0, share.size()) != share) return false;
  return text.size() == share.size() || text[share.size()] == '\\';
}
