// The remote folder chooser without its window: it walks the folders of the
// machine the service runs on, only through the manager (listings and
// folder creation there), and answers the path the person chose.
//
// Invariants:
//   1. Folders() always belongs to CurrentPath(): a listing that fails
//      leaves it empty, never with the rows of the folder before.
//   2. Components never hold a name that is empty, ".", "..", or holds a
//      separator or a control character, so CurrentPath() stays below the
//      top the chooser started from.
#ifndef ZORVIK_MONITOR_MODEL_REMOTEFOLDERCHOOSERMODEL_H
#define ZORVIK_MONITOR_MODEL_REMOTEFOLDERCHOOSERMODEL_H

#include <cstdint>
#include <vector>

#include "core/CStr.h"
#include "monitor/model/IUserPrompter.h"
#include "monitor/model/RepairDialogResults.h"

class IZVManager;

class RemoteFolderChooserModel {
 public:
  // serviceName: the last item of the path box (the gateway's name of the
  // service; "/" when the monitor has none).
  RemoteFolderChooserModel(IZVManager& manager, IUserPrompter& prompter, RepairErrorReporter reporter,
                           CStr serviceName);

  // When the window is shown: the service's platform, then the top. A
  // failing GetPlatform is reported, lists nothing and leaves the slash form.
  void Open();

  CStr CurrentPath() const;
  const std::vector<CStr>& Components() const { return components_; }
  const std::vector<CStr>& Folders() const { return folders_; }
  // The path box: the current folder first, each folder above it, the
  // service's name last.
  std::vector<CStr> PathItems() const;
  bool CanGoUp() const { return !components_.empty(); }
  int32_t Platform() const { return platform_; }

  void GoUp();
  // Opens the folder of row (out of range: nothing).
  void Enter(int32_t row);
  // Climbs levels (the path box's item index).
  void Climb(int32_t levels);
  // OK: the selected row's folder, or the current one for row -1.
  CStr Result(int32_t row) const;
  // "New Folder": asks for a name until a folder is made there or the
  // person cancels; true when the chooser then stands in the new folder.
  bool CreateFolder();

 private:
  void Populate();

  IZVManager& manager_;
  IUserPrompter& prompter_;
  RepairErrorReporter reporter_;
  CStr serviceName_;
  int32_t platform_ = 2;
  std::vector<CStr> components_;
  std::vector<CStr> folders_;
};

#endif  // ZORVIK_MONITOR_MODEL_REMOTEFOLDERCHOOSERMODEL_H
