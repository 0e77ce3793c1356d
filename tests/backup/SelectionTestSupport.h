// Helpers for the tests of the backup selection: job settings built folder
// by folder, a search data that records what it is handed, and "bjo." call
// texts.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backup/BackupSearchFileFinder.h"
#include "config/BackupJobConfig.h"
#include "core/ZXMLDocument.h"
#include "core/ZXRMethodCall.h"
#include "core/ZorvikStringArray.h"

inline ZorvikStringArray StringsOf(std::initializer_list<const char*> texts) {
  ZorvikStringArray strings;
  for (const char* text : texts) strings.Add(text);
  return strings;
}

// The lists of a configured folder, empty unless given.
struct FolderLists {
  std::initializer_list<const char*> fileList = {};
  std::initializer_list<const char*> excludeDirectories = {};
  std::initializer_list<const char*> excludeDirectoriesWildcard = {};
  std::initializer_list<const char*> excludeFiles = {};
  std::initializer_list<const char*> excludeFilesWildcard = {};
};

// Appends a configured folder to job and returns it.
inline BackupDirectoryConfig* AddFolder(BackupJobConfig& job, const char* path,
                                        IncludeTypeSetting includeType = allFiles, bool includeSubdirs = true,
                                        const FolderLists& lists = {}) {
  auto* folder = new BackupDirectoryConfig();
  folder->directoryName.SetValue(CStr(path));
  folder->includeType.SetValue(includeType);
  folder->includeSubdirs.SetValue(includeSubdirs);
  folder->fileList.SetValues(StringsOf(lists.fileList));
  folder->excludeDirectories.SetValues(StringsOf(lists.excludeDirectories));
  folder->excludeDirectoriesWildcard.SetValues(StringsOf(lists.excludeDirectoriesWildcard));
  folder->excludeFiles.SetValues(StringsOf(lists.excludeFiles));
  folder->excludeFilesWildcard.SetValues(StringsOf(lists.excludeFilesWildcard));
  job.AddBackupDirectory(folder);
  return folder;
}

// Records each file handed to it by name, with its reason.
class RecordingFileFinder : public BackupSearchFileFinder {
 public:
  void OnFile(const char* /*folder*/, const ZFoundFile& file, ExclusionReason reason, bool& abort) override {
    files[file.fileName] = reason;
    abort = abortAtOnce;
  }
  bool OnDirectory(const char* /*folder*/, const ZFoundFile& directory, ExclusionReason /*reason*/,
                   bool& /*abort*/) override {
    directories.emplace_back(directory.fileName);
    return true;
  }

  std::map<std::string, int> files;
  std::vector<std::string> directories;
  bool abortAtOnce = false;
};

// The text of a "bjo." call addressed to handle; params adds further
// parameters.
inline CStr BjoCallText(const char* method, int32_t handle,
                        const std::function<void(ZXRMethodCall&)>& params = nullptr) {
  ZXRMethodCall call(method);
  call.AddIntParam("objectHandle", handle);
  if (params) params(call);
  call.Finish();
  return call.GetText();
}

// A folder's settings document as "bjo.StartBackupEnumeration" carries it.
inline CStr FolderDocument(const BackupDirectoryConfig& folder) {
  ZXMLDocument document;
  folder.SaveToXML(document.AddElement(nullptr, "document", nullptr), nullptr);
  return document.ToString();
}
