// BackupDirectorySearch: walks one folder of a backup job (or a sync folder)
// and decides for every file and subfolder whether it belongs to the backup,
// by the rules of its BackupDirectoryConfig.
//
// Rules, first that applies:
//   folders: excludeDirectories (case-sensitive) 3, excludeDirectoriesWildcard
//     (ignoring case) 4, else included; an excluded folder is not entered.
//   files: excludeFiles 3, excludeFilesWildcard 4, then by include type:
//     onlyFileTypes 5 unless the extension (from the last ".", dot included)
//     is in the type set (a name without "." is always 5);
//     allExceptFileTypes 5 when it is; listOfFiles 2 unless fileList names
//     the file exactly; noFiles 1; allFiles and unknown types 0.
// Patterns: "*" any run and "?" one character, neither crossing the
// separator. A pattern holding a separator is matched against the whole
// path (folder, separator, name), any other against the bare name. A
// backslash in a pattern stands for the separator (patterns from settings
// written on systems with drive letters); in names it is an ordinary
// character.
//
// A search is built on the stack for one walk: the folder's pattern lists
// are read when it is built and again by RunSearch. It belongs to the thread
// that runs the walk.
#pragma once

#include <cstdint>
#include <vector>

#include "backup/BackupSearchFileFinder.h"
#include "backup/FileTypeCounts.h"
#include "config/BackupDirectoryConfig.h"
#include "core/CStr.h"
#include "core/ZFileFinderCallbacks.h"

class ZorvikStringArray;

class BackupDirectorySearch : public ZFileFinderCallbacks {
 public:
  // The prefix of a file-type group placeholder in a type list.
  static constexpr const char* kGroupPrefix = "GROUP-";

  // The configuration is not owned and must outlive the search.
  explicit BackupDirectorySearch(const BackupDirectoryConfig& config);
  ~BackupDirectorySearch() override = default;
  BackupDirectorySearch(const BackupDirectorySearch&) = delete;
  BackupDirectorySearch& operator=(const BackupDirectorySearch&) = delete;

  // "GROUP-%d", the placeholder of file-type group n.
  static CStr FormatFileTypeGroupEntry(int32_t group);
  // Whether a type-list entry is a group placeholder: it begins with
  // "GROUP-" (case-sensitive).
  static bool IsFileTypeGroupEntry(const char* entry);
  // The group number of a placeholder: the decimal after its first six
  // characters, 0 when nothing follows them.
  static int32_t FileTypeGroupNumber(const char* entry);

  // Backup users: refills the type set from fileList when the include type
  // is 0 or 1: each entry as it stands, or for "GROUP-n" (case-sensitive
  // prefix) every extension of group n ("GROUP-" alone is group 0).
  void LoadFileTypes();
  // Sync users: refills the type set, for include type 0 or 1, from the
  // placeholders of the groups the sync folder leaves out, which it keeps in
  // excludeDirectories (the number after the first six characters).
  void LoadSyncFileTypes();

  // Walks the folder (directoryName, or startPath below it) and hands every
  // entry to data: with reportExcluded, excluded entries go to
  // OnExcludedEntry instead. Subfolders are walked when includeSubdirs is
  // set and noRecursion is not, never for listOfFiles. True when the walk
  // finished; false when it was stopped, or at once when startPath is
  // excluded (IsPathExcluded).
  bool RunSearch(BackupSearchFileFinder* data, bool reportExcluded, const char* startPath, bool noRecursion,
                 bool includeReparsePoints = false, bool twoPass = false);

  // Whether a folder below directoryName lies in (or is) an excluded
  // folder: the path and each ancestor whose parent is longer than
  // directoryName are tested as folders; the configured folder's own direct
  // child is not.
  bool IsPathExcluded(const char* path);

  // separator: the local one (kPathSeparator) or the remote one.
  ExclusionReason GetFileExclusionReason(const char* folder, const char* name, char separator);
  ExclusionReason GetDirectoryExclusionReason(const char* folder, const char* name);
  // True at the first pattern that matches (see the rules above); false for
  // an empty list.
  static bool MatchWildcardList(const char* folder, const char* name, const ZorvikStringArray& patterns,
                                bool ignoreCase, char separator);

  // An excluded entry, when the walk reports them (reportExcluded).
  virtual void OnExcludedEntry(const char* /*folder*/, const ZFoundFile& /*entry*/, ExclusionReason /*reason*/) {}

  // ZFileFinderCallbacks.
  bool OnFile(const char* directoryPath, const ZFoundFile& entry, bool& abort) override;
  bool OnDirectory(const char* directoryPath, const ZFoundFile& entry, bool& abort) override;
  bool ShouldEnterDirectory(const char* directoryPath, const ZFoundFile& entry, bool& abort) override;

  const BackupDirectoryConfig& GetConfig() const { return config_; }
  FileTypeSet& GetFileTypes() { return fileTypes_; }

 private:
  // One list of patterns, backslashes already made separators.
  class PatternList {
   public:
    void Load(const ZorvikStringArray& patterns, char separator);
    bool IsEmpty() const { return patterns_.empty(); }
    bool Matches(const char* folder, const char* name, bool ignoreCase, char separator, CStr& fullPath) const;

   private:
    struct Pattern {
      CStr text;
      bool wholePath;  // holds the separator: matched against folder + name
    };
    std::vector<Pattern> patterns_;
  };

  void LoadPatterns();
  void AddGroupExtensions(int32_t group);
  bool IsListedFile(const char* name) const;

  const BackupDirectoryConfig& config_;
  FileTypeSet fileTypes_;
  bool reportExcluded_ = false;
  BackupSearchFileFinder* data_ = nullptr;
  PatternList excludeFiles_;
  PatternList excludeFilesWildcard_;
  PatternList excludeDirectories_;
  PatternList excludeDirectoriesWildcard_;
};
