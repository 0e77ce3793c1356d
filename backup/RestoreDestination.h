// RestoreDestination: where a vault restore writes, seen from the folder the
// user chose and never from a path string below it.
//
// The root (an entry's destination folder) is the user's own path: it is
// created with its missing parents and opened as it stands. Everything below
// it is reached one component at a time from the parent's descriptor
// (openat/mkdirat with O_NOFOLLOW and O_DIRECTORY), so a symbolic link or a
// file in place of a folder, planted before or during the run, is an error
// for whatever lies below it and nothing is written through it.
//
// A restored file is written where no other program can see it (an unnamed
// file of the folder, O_TMPFILE) and gets its final name only when it is
// complete; a process that dies before leaves nothing behind. Where the file
// system has no unnamed files the file carries a temporary name
// "<name>.<32-bit random>" while it is written. An existing file in the way
// is moved aside under such a name, the complete new file takes the name
// (a link, or a rename onto the then free name) and the old one is deleted
// (Publish says why not one rename over it), by reaper threads: on a file
// system that discards freed blocks at once, deleting a file waits for the
// device, and the file writers need not wait with it (several deletions
// wait at once). Temporary names are listed in a journal file before they
// are made, an old file moved aside with its own name, its own identity and
// the file handle (name_to_handle_at: inode and generation, so an inode
// number used again does not match) of the new file that is to take it,
// and once the new file holds that name the journal says so. An old file
// aside is the user's file until then: the run that ends, or the next run
// of the vault (of any folder) after one that did not end (StartRun), moves
// it back when its name is free and deletes it only when the new file took
// its name (the journal says so, or the name holds that handle), and only
// when the file under the temporary name is still the one moved aside (its
// identity): a file saved there since is left alone. The temporaries of
// new files are removed. A record whose folder cannot be reached (a disk
// not mounted, a folder moved away) is traced and stays in the journal,
// read again by every later run until its folder is back; the journal is
// read in time linear in its size.
//
// Invariants:
//   1. Every folder descriptor held was opened from its parent's
//      descriptor without following a link; chain_[i] is the folder of the
//      first i + 1 components of the last folder opened.
//   2. A temporary name is in the journal before it exists on disk, and in
//      pending_ from then until it is renamed, removed or handed over as the
//      saved copy of a failed rename.
//   3. The name of a restored file shows the earlier file whole, nothing,
//      or the restored file whole; never a part of either. While it shows
//      nothing the earlier file is under its journaled temporary name, and
//      stays there until a run moves it back (its name free) or deletes it
//      (the restored file took its name: the journal says so, or the name
//      holds the restored file's handle).
//   4. A journal record is dropped only once its name was settled (or
//      holds nothing, or a file that is not the one recorded); the journal
//      is rewritten whole (a new file renamed over it).
// Threads: the run, the root and the folders (StartRun, FinishRun, SetRoot,
// OpenFolder, Share) belong to the restore worker's thread. CreateFile,
// Publish and Discard may run on any thread for a shared folder (Share);
// the journal and pending_ are guarded by lock_. Reaper threads (started on
// first need, joined by FinishRun once their queue is empty) delete the old
// files moved aside; their queue is guarded by reaper_.lock, and each entry
// holds a descriptor of its own for the folder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/CStr.h"

class RestoreDestination {
 public:
  RestoreDestination() = default;
  ~RestoreDestination();
  RestoreDestination(const RestoreDestination&) = delete;
  RestoreDestination& operator=(const RestoreDestination&) = delete;

  // Starts a run with its journal file: what an earlier run that did not
  // end listed there is settled (an old file aside back under its free
  // name, or deleted when the new file took the name; a new file's
  // temporary removed), then the journal is emptied.
  void StartRun(const CStr& journalPath);
  // Waits until the old files moved aside so far are deleted (a deletion
  // changes its folder's times: the caller sets them after).
  void FinishDeletions();
  // Settles this run's temporaries that are still present as StartRun
  // does, and the records kept from earlier runs; deletes the journal, or
  // keeps in it what could not be settled; closes every folder.
  void FinishRun();

  // The root of the entries that follow (no trailing separator). Nothing is
  // touched before a folder is asked for.
  void SetRoot(const CStr& root);
  const CStr& GetRoot() const { return root_; }

  // The folder of the first count components below the root (0: the root),
  // for the entry named by all the components; created with mode 0777 less
  // the umask where missing. The descriptor stays this object's. Throws 86
  // "xInvalidPath" when a component is a link or no folder (a refusal, see
  // below), 32 "xCreateDirectoryFailed" or 15 "xFileOpenFailed".
  int OpenFolder(const std::vector<CStr>& components, size_t count);

  // A folder refused (a link or no folder where a folder is needed) is
  // reported once, when the run ends, with the number of entries below it
  // that were turned away; the caller of a refused OpenFolder reports
  // nothing itself. Cleared by StartRun.
  struct RefusedFolder {
    CStr path;         // the folder's path below the root, as shown
    int64_t skipped;   // entries below it
    int64_t time;      // Unix seconds of the first refusal
  };
  // True when the last OpenFolder threw a refusal (then cleared).
  bool TakeRefusal();
  // The refused folders so far, in order; the list is emptied.
  std::vector<RefusedFolder> TakeRefusedFolders();
  static CStr RefusalDetails(const RefusedFolder& folder);

  // A folder of the destination for the threads that write files: a
  // descriptor of its own and its path below the root ("" or "a/b/").
  struct Folder {
    int fd = -1;
    std::string root;
    std::string relative;
  };
  // The folder (a descriptor OpenFolder answered) for other threads; the
  // holder closes it with CloseShared.
  Folder Share(int folder) const;
  static void CloseShared(Folder& folder);

  // A new file in folder for the content of name, open for reading and
  // writing, mode 0600.
  struct NewFile {
    int fd = -1;
    CStr temporary;  // its temporary name; empty while it has none
  };
  NewFile CreateFile(const Folder& folder, const CStr& name);
  // Gives the complete file its name and closes it; what is there is
  // replaced (invariant 3). Throws 144 "xOverwriteFailed" ("Failed to
  // rename file during restore. Restored file saved as %s: ...") when the
  // last rename fails: the data then stays under the temporary name, shown
  // in folderPath.
  void Publish(const Folder& folder, NewFile& file, const CStr& name, const CStr& folderPath);
  // Closes the file and removes its temporary name (after a failure).
  void Discard(const Folder& folder, NewFile& file);

  // Journal records. A new file's temporary: the root, NUL, the temporary's
  // path below the root (components joined by "/"), NUL. An old file moved
  // aside: kMovedAsideMark, the root, NUL, that path, NUL, the file's own
  // name (in the same folder), NUL, the new file's handle ("<type>:<hex
  // bytes>", empty where the file system gives none), NUL, the old file's
  // own identity (FileIdentity), NUL. Journals of earlier versions have
  // kAsideMark records: the same without the identity. The new file in its
  // place: kReplacedMark, then the root and the old file's path as its
  // aside record has them.
  static constexpr char kAsideMark = '\x01';
  static constexpr char kReplacedMark = '\x02';
  static constexpr char kMovedAsideMark = '\x03';
  static std::string JournalRecord(const CStr& root, const std::string& relative);
  static std::string AsideRecord(const CStr& root, const std::string& relative, const CStr& name,
                                 const std::string& handle, const std::string& identity);
  // The identity of the file at path (no link followed) as aside records
  // hold it: its file handle, else its device and inode; empty when absent.
  static std::string FileIdentity(const CStr& path);

  // Fault seam for tests: called at the steps of replacing an existing file
  // (the test's process may stop there). Null in the program.
  enum class ReplaceStep { movedAside, linked };
  using ReplaceHook = void (*)(ReplaceStep);
  static void SetReplaceHook(ReplaceHook hook);

 private:
  int OpenRoot();
  void CloseFolders();
  // Names folder's file with a fresh temporary name (journaled first).
  CStr LinkUnderTemporaryName(const Folder& folder, int fd, const CStr& name);
  CStr MakeTemporary(const Folder& folder, const CStr& name, int* fd);
  // Moves what is under name to a fresh temporary name (journaled first,
  // with the name and the handle of the file to take it); empty when it
  // cannot.
  CStr MoveAside(const Folder& folder, const CStr& name, const std::string& replacement);
  // Gives file the name when nothing is there: 0, EEXIST or another error.
  static int NameIfFree(const Folder& folder, NewFile& file, const CStr& name);
  // A journaled name: a new file's temporary, or an old file moved aside
  // (name not empty), replaced once the new file holds its name.
  struct Temporary {
    std::string root;
    std::string relative;  // below root; the temporary name last
    std::string name;      // an old file's own name, in the same folder
    std::string handle;    // of the new file that takes that name; may be empty
    std::string identity;  // of the old file itself; empty in older journals
    bool replaced = false;
  };
  void Journal(const Folder& folder, const CStr& temporary);
  void Journal(Temporary record);
  // Notes that the new file holds the name of the old one aside.
  void JournalReplaced(const Folder& folder, const CStr& aside);
  void Forget(const Folder& folder, const CStr& temporary);
  // What StartRun and FinishRun do with a journaled name still present:
  // false when its folder cannot be reached (a disk not mounted, a folder
  // moved away), and the record must stay for a later run.
  // The folder of the record settled last stays open for the next one (a
  // journal lists the files of a folder one after another).
  struct HolderCache {
    static constexpr int kNoName = -2;
    std::string key;  // root, NUL, folder path below it
    int fd = -1;      // -1: the folder cannot be opened
    ~HolderCache();
    // The folder that holds relative (below root), opened without following
    // a link, and its last component in name; kNoName when that is no name.
    // The descriptor stays the cache's.
    int Open(const std::string& root, const std::string& relative, std::string* name);
  };
  static bool Settle(const Temporary& temporary, HolderCache& holders);
  // The journal's text of a record (with its "replaced" record when set).
  static std::string RecordText(const Temporary& temporary);
  // Replaces the journal by the records (deletes it when there are none).
  void RewriteJournal(const std::vector<Temporary>& records);
  // Reads the records of a journal's text (a record cut short by the end of
  // its run is left out).
  static std::vector<Temporary> ParseJournal(const std::string& text);
  // Deletes the old file aside in folder (moved there by Publish) and
  // forgets its name: on a reaper thread, or here when the queue is full.
  void Reap(const Folder& folder, const CStr& aside);
  void ReaperMain();
  void StopReapers();
  // The folder of the path folders (below root; components each followed by
  // "/", or empty for the root), opened without following a link; -1 when
  // it cannot be opened.
  static int OpenFolderBelow(const std::string& root, const std::string& folders);
  std::string RelativeOf(int folder) const;

  CStr root_;
  int rootFd_ = -1;
  std::vector<std::pair<CStr, int>> chain_;
  CStr journalPath_;
  std::atomic<bool> unnamedFiles_{true};  // cleared when the file system refuses O_TMPFILE
  std::mutex lock_;                        // guards journalFd_ and pending_
  int journalFd_ = -1;
  // The live temporaries, by root and path (RecordKey).
  std::unordered_map<std::string, Temporary> pending_;
  // Records of earlier runs that could not be settled yet (worker only).
  std::vector<Temporary> kept_;
  struct Refusal {
    CStr root;
    std::vector<CStr> components;  // of the refused folder
    RefusedFolder report;
  };
  std::vector<Refusal> refused_;
  bool lastWasRefusal_ = false;
  struct Reapers {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<Folder, CStr>> queue;  // (folder with its own descriptor, name)
    bool stop = false;
    std::vector<std::thread> threads;
  };
  Reapers reaper_;
};
