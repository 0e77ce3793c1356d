// The machine's drives from the mount table and the label links.
#include "core/platform/ZorvikVolumes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

// Longest mount table read; a table is a few KiB even on busy hosts.
constexpr size_t kMaxMountTableSize = 4 * 1024 * 1024;
constexpr std::string_view kDeviceFolder = "/dev/";
constexpr std::string_view kFieldsEnd = "-";

constexpr const char* kPseudoFileSystems[] = {
    "proc",       "sysfs",     "devtmpfs", "devpts",      "tmpfs",    "ramfs",          "cgroup",
    "cgroup2",    "securityfs", "debugfs", "tracefs",     "pstore",   "bpf",            "mqueue",
    "hugetlbfs",  "configfs",  "fusectl",  "autofs",      "binfmt_misc", "efivarfs",    "rpc_pipefs",
    "nsfs",       "overlay",   "squashfs", "selinuxfs",   "nfsd",     "fuse.lxcfs",     "fuse.gvfsd-fuse",
    "fuse.portal", "fuse.snapfuse",
};

constexpr const char* kNetworkFileSystems[] = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "9p", "glusterfs", "fuse.sshfs", "fuse.glusterfs",
};

// Names of the repair and recycle folders at the top of a file system.
constexpr const char* kLostAndFound = "lost+found";
constexpr std::string_view kTrashPrefix = ".Trash";

bool IsInList(const CStr& text, const char* const* first, const char* const* last) {
  for (; first != last; ++first) {
    if (text == *first) return true;
  }
  return false;
}

std::string ReadTable(const CStr& path, bool* ok) {
  std::string text;
  FILE* stream = OpenFileUTF8(path.c_str(), "rb");
  *ok = stream != nullptr;
  if (stream == nullptr) return text;
  char buffer[8192];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0 && text.size() < kMaxMountTableSize) {
    text.append(buffer, got);
  }
  std::fclose(stream);
  return text;
}

int OctalDigit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// The kernel writes blanks, tabs, line ends and backslashes of a field as
// "\ooo".
CStr DecodeOctalEscapes(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const int a = OctalDigit(field[i + 1]);
      const int b = OctalDigit(field[i + 2]);
      const int c = OctalDigit(field[i + 3]);
      if (a >= 0 && a <= 3 && b >= 0 && c >= 0) {
        out.push_back(static_cast<char>(a * 64 + b * 8 + c));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return CStr(out);
}

int MountHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// udev writes unsafe characters of a label link's name as "\xNN".
CStr DecodeLabelName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      const int high = MountHexDigit(name[i + 2]);
      const int low = MountHexDigit(name[i + 3]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 3;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return CStr(out);
}

std::vector<std::string_view> SplitMountFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    const size_t end = line.find(' ', at);
    const size_t stop = end == std::string_view::npos ? line.size() : end;
    if (stop > at) fields.push_back(line.substr(at, stop - at));
    at = stop;
  }
  return fields;
}

bool ParseNumber(std::string_view text, unsigned* value) {
  if (text.empty() || text.size() > 9) return false;
  unsigned result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<unsigned>(c - '0');
  }
  *value = result;
  return true;
}

// "36 35 98:0 /root /mnt rw,noatime master:1 - ext3 /dev/sda1 rw"
bool ParseMountLine(std::string_view line, MountEntry* entry) {
  const std::vector<std::string_view> fields = SplitMountFields(line);
  if (fields.size() < 7) return false;
  const std::string_view device = fields[2];
  const size_t colon = device.find(':');
  if (colon == std::string_view::npos || !ParseNumber(device.substr(0, colon), &entry->major) ||
      !ParseNumber(device.substr(colon + 1), &entry->minor)) {
    return false;
  }
  size_t end = 6;
  while (end < fields.size() && fields[end] != kFieldsEnd) ++end;
  if (end + 2 >= fields.size()) return false;
  entry->root = DecodeOctalEscapes(fields[3]);
  entry->mountPoint = DecodeOctalEscapes(fields[4]);
  entry->fsType = DecodeOctalEscapes(fields[end + 1]);
  entry->source = DecodeOctalEscapes(fields[end + 2]);
  return !entry->mountPoint.IsEmpty() && entry->mountPoint.c_str()[0] == kPathSeparator;
}

bool IsBlockDeviceMount(const MountEntry& entry) {
  return entry.major != 0 || entry.source.View().starts_with(kDeviceFolder);
}

bool IsFolder(const CStr& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

CStr ResolvedPath(const CStr& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return CStr();
  CStr result(resolved);
  std::free(resolved);
  return result;
}

struct LabelLink {
  CStr target;  // the resolved device
  CStr label;
};

std::vector<LabelLink> ReadLabelLinks(const CStr& labelFolder) {
  std::vector<LabelLink> links;
  DIR* folder = opendir(labelFolder.c_str());
  if (folder == nullptr) return links;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const CStr target = ResolvedPath(JoinPath(labelFolder, entry->d_name, true));
    if (!target.IsEmpty()) links.push_back({target, DecodeLabelName(entry->d_name)});
  }
  closedir(folder);
  return links;
}

CStr LabelOf(const MountEntry& entry, const std::vector<LabelLink>& links) {
  if (entry.source.IsEmpty() || entry.source.c_str()[0] != kPathSeparator) return CStr();
  const CStr device = ResolvedPath(entry.source);
  if (device.IsEmpty()) return CStr();
  for (const LabelLink& link : links) {
    if (link.target == device) return link.label;
  }
  return CStr();
}

CStr WithoutTrailingSeparators(const CStr& path) {
  std::string_view view = path.View();
  while (view.size() > 1 && view.back() == kPathSeparator) view.remove_suffix(1);
  return CStr(view);
}

bool IsExcluded(const CStr& mountPoint, const std::vector<CStr>& excludedPaths) {
  for (const CStr& path : excludedPaths) {
    const CStr excluded = WithoutTrailingSeparators(path);
    if (excluded.IsEmpty()) continue;
    if (mountPoint == excluded || IsPathUnder(excluded, mountPoint, kPathSeparator)) return true;
  }
  return false;
}

}  // namespace

bool ReadMountTable(const CStr& mountInfoPath, std::vector<MountEntry>& entries) {
  bool ok = false;
  const std::string text = ReadTable(mountInfoPath, &ok);
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    MountEntry entry;
    if (ParseMountLine(line, &entry)) entries.push_back(std::move(entry));
  }
  return ok;
}

bool IsPseudoFileSystem(const CStr& fsType) {
  return IsInList(fsType, std::begin(kPseudoFileSystems), std::end(kPseudoFileSystems));
}

bool IsNetworkFileSystem(const CStr& fsType) {
  return IsInList(fsType, std::begin(kNetworkFileSystems), std::end(kNetworkFileSystems));
}

std::vector<LocalDrive> EnumerateLocalDrives(const VolumeSources& sources, const std::vector<CStr>& excludedPaths) {
  std::vector<MountEntry> entries;
  ReadMountTable(sources.mountInfoPath, entries);
  const std::vector<LabelLink> links = ReadLabelLinks(sources.labelFolder);

  std::vector<LocalDrive> drives;
  drives.push_back({CStr(kPathSeparatorText), CStr()});
  for (const MountEntry& entry : entries) {
    // A later mount on the same point hides the earlier one: its label counts.
    LocalDrive* known = nullptr;
    for (LocalDrive& drive : drives) {
      if (drive.mountPoint == entry.mountPoint) known = &drive;
    }
    if (known == &drives.front()) {
      known->label = IsPseudoFileSystem(entry.fsType) ? CStr() : LabelOf(entry, links);
      continue;
    }
    if (IsPseudoFileSystem(entry.fsType) || !(IsBlockDeviceMount(entry) || IsNetworkFileSystem(entry.fsType))) {
      continue;
    }
    if (known != nullptr) {
      known->label = LabelOf(entry, links);
      continue;
    }
    if (IsExcluded(entry.mountPoint, excludedPaths) || !IsFolder(entry.mountPoint)) continue;
    drives.push_back({entry.mountPoint, LabelOf(entry, links)});
  }
  return drives;
}

DriveFolderFilter::DriveFolderFilter(const VolumeSources& sources, const CStr& drivePath) {
  std::vector<MountEntry> entries;
  ReadMountTable(sources.mountInfoPath, entries);
  for (const MountEntry& entry : entries) {
    if (IsPseudoFileSystem(entry.fsType) && StripLastPathComponent(entry.mountPoint, kPathSeparator) == drivePath) {
      pseudoMountPoints_.push_back(entry.mountPoint);
    }
  }
}

bool DriveFolderFilter::Hides(const char* name, const CStr& path) const {
  const std::string_view entry(name);
  if (entry == kLostAndFound || entry.starts_with(kTrashPrefix)) return true;
  for (const CStr& mountPoint : pseudoMountPoints_) {
    if (mountPoint == path) return true;
  }
  return false;
}
