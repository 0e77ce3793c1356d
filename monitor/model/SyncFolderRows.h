// The rows of the monitor's folder check lists (a backup job's folders, an
// online disk's sync folders) and the rules of the sync-folder windows: the
// shown name of a remote path, the remote name proposed for a local folder,
// the checks that keep sync folders apart, the remote-folder choice, the
// merge of configured folders with the folders listed under "/sync", and the
// path characters a field refuses.
//
// Invariants of BackupDirectoryRows: every row owns exactly one config; until
// Sort runs, rows are in ascending byte order of basePath and rows with an
// equal basePath keep the order in which they were added; after a sort, a new
// row is placed by the same insertion step among the rows as they stand.
//
// Names listed by an online disk are outside input: a listed "/sync" entry
// whose own name is ".", "..", or holds a control character or a backslash,
// or that does not lie directly under "/sync/", never becomes a row.
#ifndef ZORVIK_MONITOR_MODEL_SYNCFOLDERROWS_H
#define ZORVIK_MONITOR_MODEL_SYNCFOLDERROWS_H

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "config/BackupDirectoryConfig.h"
#include "config/ConfigItem.h"
#include "core/CStr.h"

class DirectoryList;
class GlobalConfig;

// One row: the folder (owned), its tick mark (0 ticked, else unticked) and
// the text of the first column.
struct BackupDirectoryItem {
  std::unique_ptr<BackupDirectoryConfig> config;
  int32_t unticked = 1;
  CStr shownName;
};

class BackupDirectoryRows {
 public:
  int32_t GetCount() const { return static_cast<int32_t>(rows_.size()); }
  // Row i, or null past either end.
  BackupDirectoryItem* GetRow(int32_t i) const;

  // Takes config and places its row by basePath (see above).
  void AddDirectory(BackupDirectoryConfig* config, const CStr& shownName, int32_t unticked);
  // The first row whose shownName equals the text byte for byte gets the new
  // config (owned; the old one is deleted) and tick mark, keeping its place.
  // False, config not taken, when there is no such row.
  bool UpdateDirectory(BackupDirectoryConfig* config, const CStr& shownName, int32_t unticked);
  // Shown name from basePath, unticked when directoryName is empty; replaces
  // the row of that name or adds one. Always takes config.
  void SetDirectory(BackupDirectoryConfig* config);
  // Whether some row's directoryName is exactly text; null gives false.
  bool ContainsPath(const char* text) const;
  // Replaces list's entries by copies of the ticked rows' configs (modified
  // marks kept), each directoryName without one trailing separator unless it
  // is a root ("C:\", "/"). The list is marked modified when it held
  // entries or gets any.
  void SaveToConfigList(ConfigList<BackupDirectoryConfig>& list) const;
  void RemoveAll() { rows_.clear(); }

  // Orders the rows by column (0 basePath, 1 directoryName, any other: equal),
  // ties by previousColumn the same way, descending when asked; rows already in
  // that order are left alone. True when rows moved.
  bool Sort(int32_t column, int32_t previousColumn, bool ascending);

  // What the list shows: column 0 the shown name, column 1 the local folder,
  // other columns and rows past the end nothing; the picture is 1 for a
  // ticked row, 0 for an unticked one, -1 past the end.
  CStr GetItemText(int32_t row, int32_t column) const;
  int32_t GetItemImage(int32_t row) const;

 private:
  std::vector<std::unique_ptr<BackupDirectoryItem>> rows_;
};

// "/sync/<rest>" shows its normalised rest ("/sync/Docs/" gives Docs,
// "/sync/a/b" gives a/b); the sync root alone shows "/sync"; any other path
// is shown unchanged.
CStr SyncPathToDisplayName(const CStr& path);
// A remote path for comparisons: '\' made '/', "//" made "/", a leading '/'
// added, trailing '/' removed ("/" gives "").
CStr NormaliseSyncPath(const CStr& path);

// The remote name proposed for a local folder on a service of the given
// platform (0 Windows: a drive root "E:" or "E:\" gives "e", else the name
// after the last '\'; other platforms: the last '/' component, "/" gives "").
CStr ProposeRemoteName(const CStr& localFolder, int32_t platform);

// A refusal of the sync-folder windows: the message box's text and title.
struct SyncRefusal {
  CStr message;
  CStr title;
};

// The local folder against every other row (rows whose config is not edited).
std::optional<SyncRefusal> CheckLocalNesting(const BackupDirectoryRows& rows, const BackupDirectoryConfig* edited,
                                             const CStr& local, int32_t platform);
// The remote path against every other row that has a local folder.
std::optional<SyncRefusal> CheckRemoteNesting(const BackupDirectoryRows& rows, const BackupDirectoryConfig* edited,
                                              const CStr& remote);
// The remote path of the options dialog's remote name: a name not beginning
// with '/' lies under "/sync" and may not nest ('/', ".", ".." refused); a
// path beginning with '/' stays as it is.
std::optional<SyncRefusal> ResolveRemoteName(const CStr& remoteName, CStr& remotePath);

// Network drives as local sync folders: a UNC path, or a path at or below an
// online disk's drive in config (null: none known).
bool IsNetworkDrivePath(const GlobalConfig* config, const CStr& local);

// The remote sync folder dialog: which mode a path opens in, and the path
// its entries give on OK (name mode: "/sync/<name>"; path mode: as typed).
bool RemoteSyncPathOpensInPathMode(const CStr& path);
std::optional<SyncRefusal> ResolveRemoteSyncChoice(bool nameMode, const CStr& name, const CStr& path,
                                                   CStr& remotePath);

// The folders a sync folder list shows: copies of the configured folders in
// their order, then a new folder (default settings, basePath set) for every
// directory of the "/sync" listing that no configured folder names. Listed
// names that may not become rows are left out with a trace line.
std::vector<std::unique_ptr<BackupDirectoryConfig>> MergeSyncFolders(const ConfigList<BackupDirectoryConfig>& configured,
                                                                     const DirectoryList* listing);

// The message of a path field that holds a character the service cannot use
// in a path (? * " < >); none for an acceptable text.
std::optional<CStr> ForbiddenPathCharacterMessage(const CStr& text);

#endif  // ZORVIK_MONITOR_MODEL_SYNCFOLDERROWS_H
