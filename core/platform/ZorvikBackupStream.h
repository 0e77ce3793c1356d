// Backup streams: what a file carries besides its properties and its main
// data, in a stream format of our own, standing in for the backup API
// (BackupRead, BackupSeek, BackupWrite) the program was designed around. On
// this system that is the file's extended attributes (user data, access
// control lists, capabilities, security labels); owner, mode and times travel
// as properties (FileSnapshotManager).
//
// Streams follow one another, each a 20-byte identifier, a name and data:
//   stream id     u32 little-endian
//   attributes    u32 (0)
//   size          u64, the bytes of data
//   name size     u32, the bytes of the name
//   name          UTF-8 (or any bytes but NUL), no terminator
//   data
// Stream ids:
//   1  main data            the content of a regular file; no name
//   2  extended attribute   name: the full attribute name ("user.origin");
//                           data: its value
// The reader yields main data first (non-empty regular files only), then
// one stream per extended attribute in the order the file system lists
// them. The writer takes any ids; ids it does not know are skipped.
//
// Invariants:
//   1. A reader's Read never crosses from an identifier with its name into
//      the data, nor from one stream into the next, so main data is never
//      read when the caller seeks over it.
//   2. Nothing a writer receives reaches the file system unchecked: an
//      attribute name must be a namespace, a dot and a name (no NUL, at most
//      255 bytes), a value at most 64 KiB, all held attributes at most
//      16 MiB; anything else is invalid stream data.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/ZorvikPort.h"

inline constexpr uint32_t kBackupStreamData = 1;
inline constexpr uint32_t kBackupStreamExtendedAttribute = 2;
inline constexpr size_t kBackupStreamIdSize = 20;
// What a writer answers for bytes that are no valid stream.
inline constexpr int kInvalidStreamData = EBADMSG;

// The 20-byte identifier.
struct BackupStreamId {
  uint32_t id = 0;
  uint32_t attributes = 0;
  uint64_t size = 0;
  uint32_t nameSize = 0;
};
void EncodeBackupStreamId(const BackupStreamId& id, unsigned char* bytes);
BackupStreamId DecodeBackupStreamId(const unsigned char* bytes);

class ZorvikBackupStreamReader {
 public:
  // The file stays the caller's; it is first looked at by the first Read.
  explicit ZorvikBackupStreamReader(ZorvikFileHandle file) : file_(file) {}

  // Copies the next stream bytes into buffer, at most capacity (invariant 1).
  // 0 with *bytesRead 0 at the end; otherwise 0 or an errno value (ENOTSUP
  // when the file system cannot list the file's attributes at all).
  int Read(void* buffer, size_t capacity, size_t* bytesRead);
  // Skips up to distance bytes of the current stream; *moved tells how many.
  int Seek(uint64_t distance, uint64_t* moved);

 private:
  struct Stream {
    std::string head;       // identifier and name
    std::string data;       // the data, unless it is the file's content
    uint64_t size = 0;      // bytes of data
    bool fromFile = false;  // the data is the file's content
  };

  int Collect();
  int CollectAttributes();
  uint64_t StreamTotal() const { return streams_[current_].head.size() + streams_[current_].size; }

  ZorvikFileHandle file_;
  bool collected_ = false;
  std::vector<Stream> streams_;
  size_t current_ = 0;
  uint64_t offset_ = 0;  // within the current stream, identifier included
};

class ZorvikBackupStreamWriter {
 public:
  // The file stays the caller's; main data is written at its position.
  // isFolder: whether file is a folder (-1: the writer asks the file when it
  // needs to know).
  explicit ZorvikBackupStreamWriter(ZorvikFileHandle file, int isFolder = -1) : file_(file), isFolder_(isFolder) {}

  // Takes stream bytes in pieces of any size. 0 with *written = length;
  // kInvalidStreamData for bytes that break invariant 2 or main data for a
  // folder; otherwise the errno of a failed write. Without processSecurity
  // the attributes of the namespaces "security." and "system." are left out.
  int Write(const void* data, size_t length, bool processSecurity, size_t* written);
  // Sets the attributes received, as far as the file system allows (one it
  // refuses is traced at level 5 and left out). Call it once the main data,
  // owner and mode are in place: those changes clear capabilities.
  void Finish();

 private:
  int StartStream();
  int TakeData(const unsigned char* data, size_t length);
  int EndStream(bool processSecurity);

  ZorvikFileHandle file_;
  unsigned char idBytes_[kBackupStreamIdSize] = {};
  size_t idFill_ = 0;  // identifier bytes of the current stream received
  BackupStreamId stream_;
  std::string name_;
  std::string value_;
  uint64_t dataLeft_ = 0;
  bool inStream_ = false;  // the identifier is complete
  int isFolder_ = -1;      // -1 not yet known
  std::vector<std::pair<std::string, std::string>> attributes_;
  size_t heldBytes_ = 0;
};
