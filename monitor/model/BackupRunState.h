// Whether a backup runs, as the main window's toolbar shows it ("Stop
// Backup" / "Stop Search" / "Start Backup"), decided from the operation lists
// of each refresh.
//
// A vault backup run is more than its backup step: it goes on to check,
// compress and upload its database and to drop old database versions, each
// step under a type (and an operation number) of its own, and each naming the
// run's job in its text ("(Documents)"). A refresh may see only those later
// steps, so the state does not depend on an earlier refresh having seen the
// backup step.
//
// Invariants:
//   1. Running() is true after a refresh whose lists hold an operation of
//      type 17, 18 or 28, or a later step of a vault backup run (types 19,
//      24, 25, 29, 30 carrying a job name).
//   2. Running() is false after a refresh whose lists hold none of these: a
//      cleanup, optimisation or validation started on its own, whose
//      database steps carry no job name, is not a backup.
//   3. Type() is the type of the backup step seen in the refresh; a run seen
//      only at its later steps reads as a backup, never as a search (17).
#pragma once

#include <cstdint>
#include <set>

struct OperationReportEntry;

class BackupRunState {
 public:
  // A refresh: Begin, then See for every entry of every disk's list, then
  // End. Running(), Type() and Disks() answer for the last ended refresh.
  void Begin();
  void See(int32_t bucketID, const OperationReportEntry& entry);
  void End();

  bool Running() const { return running_; }
  int32_t Type() const { return type_; }
  // The disks whose backup runs.
  const std::set<int32_t>& Disks() const { return disks_; }

 private:
  bool running_ = false;
  int32_t type_ = 18;
  std::set<int32_t> disks_;

  bool seenStep_ = false;  // a backup step (17, 18, 28) in this refresh
  int32_t seenType_ = 18;
  std::set<int32_t> seenDisks_;
};

// The first tool's text: "Stop Search" while a backup search runs, "Stop
// Backup" while any other backup step runs, else "Start Backup".
const char* StartStopToolLabel(bool running, int32_t type);
