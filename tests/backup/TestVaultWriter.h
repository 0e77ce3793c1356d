// A small vault writer for the restore tests: stores given files and
// folders as versions of backups, the way a backup run leaves them (rows
// through the backup database, blocks of fixed size packed as chunk records
// into the in-memory chunk storage, the first bytes of tiny streams kept
// inline), and can also write rows a real backup never would (hostile
// names, folders outside their parent).
//
// A version's stream is made from a real source file by the program's own
// stream reader (FileSnapshotManager::BackupFile): properties go into the
// row's attribute list, the stream part behind a 2-byte header, then the
// content, with dataoffset where the content starts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BackupDBTestSupport.h"
#include "MemoryChunkStorage.h"
#include "backup/ChunkRecord.h"
#include "core/FileSnapshotManager.h"
#include "core/IBackupCallback.h"
#include "core/ZorvikSecurityUtil.h"

class TestVaultWriter {
 public:
  struct Version {
    std::string folder;  // the directories row's path ("/docs")
    std::string name;
    std::string stream;  // the whole stored stream
    int64_t dataoffset = 0;
    CStr metadata;
    int32_t type = 0;  // 1 folder
    int64_t added = 1;
    int64_t last = BackupDB::kCurrent;
    int64_t deviceid = 0;
    int64_t devicefileid = 0;
    // Chunk of each block in order; empty: one new chunk per version.
    std::vector<int64_t> chunkOfBlock;
  };

  // storage: where Flush puts the chunks (UploadTo needs none).
  explicit TestVaultWriter(BackupDB& db, MemoryChunkStorage* storage = nullptr) : db_(db), storage_(storage) {}

  static constexpr size_t kBlockSize = 4096;
  static constexpr size_t kInlineLimit = 100;

  void AddBackup(int64_t backupID, int64_t startDate) {
    db_.Exec(("INSERT INTO backups (backupid, startdate, state, cleanupindex, backupjobid) VALUES (" + N(backupID) +
              ", " + N(startDate) + ", 1, 2000000000, 1);")
                 .c_str());
  }

  // A version of the source file or folder at path, as BackupFile reads it.
  static Version FromSource(const std::string& path, const std::string& folder, const std::string& name,
                            bool isFolder) {
    Recorder recorder;
    FileSnapshotManager reader;
    reader.BackupFile(isFolder ? kBackupFlagDirectory : 0, path.c_str(), &recorder);
    Version v;
    v.folder = folder;
    v.name = name;
    v.metadata = recorder.metadata;
    v.type = isFolder ? 1 : 0;
    if (!recorder.part.empty() || recorder.hasHeader) {
      v.stream = std::string("\x02", 1) + static_cast<char>(recorder.partType) + recorder.part;
      v.dataoffset = static_cast<int64_t>(v.stream.size());
    }
    v.stream += recorder.data;
    return v;
  }

  // Writes the rows and the blocks; answers the file id.
  int64_t Add(const Version& v) {
    const int64_t fileID = nextFileID_++;
    const int64_t directoryID = db_.GetDirectoryID(C(v.folder), true);
    std::string inlineBytes;
    std::string rest = v.stream;
    if (v.stream.size() < kInlineLimit) {
      inlineBytes = v.stream;
      rest.clear();
    }
    std::vector<int64_t> blocks;
    for (size_t offset = 0, i = 0; offset < rest.size(); offset += kBlockSize, ++i) {
      const std::string block = rest.substr(offset, kBlockSize);
      const int64_t chunkID = i < v.chunkOfBlock.size() ? v.chunkOfBlock[i] : (v.chunkOfBlock.empty() ? nextChunkID_ : v.chunkOfBlock.back());
      blocks.push_back(AddBlock(chunkID, block));
    }
    if (v.chunkOfBlock.empty() && !rest.empty()) ++nextChunkID_;
    AddFileRow(fileID, directoryID, v.name, v, inlineBytes);
    for (size_t i = 0; i < blocks.size(); ++i) {
      db_.Exec(("INSERT INTO fileblocks (fileid, blockid, idx) VALUES (" + N(fileID) + ", " + N(blocks[i]) + ", " +
                N(static_cast<int64_t>(i)) + ");")
                   .c_str());
    }
    return fileID;
  }

  // A files row with any name (also names no backup would store).
  void AddFileRow(int64_t fileID, int64_t directoryID, const std::string& name, const Version& v,
                  const std::string& inlineBytes) {
    db_.Exec(("INSERT INTO files (fileid, directoryid, filename, metadata, size, dataoffset, type, lastmodified, "
              "addedinbackupid, lastbackupid, cleanupindex, backupjobid, deviceid, devicefileid, blockdata) VALUES (" +
              N(fileID) + ", " + N(directoryID) + ", " + TextLiteral(name) + ", " +
              Blob(std::string(v.metadata.c_str(), v.metadata.Length())) + ", " +
              N(static_cast<int64_t>(v.stream.size())) + ", " + N(v.dataoffset) + ", " + N(v.type) +
              ", 1700000000, " + N(v.added) + ", " + N(v.last) + ", 2000000000, 1, " + N(v.deviceid) + ", " +
              N(v.devicefileid) + ", " + Blob(inlineBytes) + ");")
                 .c_str());
  }
  int64_t AddRawFile(const std::string& folder, const std::string& name, const std::string& content) {
    Version v;
    v.folder = folder;
    v.name = name;
    v.stream = content;
    const int64_t fileID = nextFileID_++;
    AddFileRow(fileID, db_.GetDirectoryID(C(folder), true), name, v, content);
    return fileID;
  }
  // A directories row with any path under parent.
  void AddRawDirectory(int64_t directoryID, int64_t parentID, const std::string& path) {
    db_.Exec(("INSERT INTO directories (directoryid, parentdirectoryid, path) VALUES (" + N(directoryID) + ", " +
              N(parentID) + ", " + TextLiteral(path) + ");")
                 .c_str());
  }

  // Puts every chunk written so far into the in-memory storage.
  void Flush() {
    for (const auto& [id, body] : chunks_) {
      storage_->PutObject(id, body);
      AddChunkRow(id, body);
    }
  }
  // Uploads every chunk written so far as the vault's chunk objects.
  void UploadTo(IChunkStorage& target, const CStr& vaultGUID) {
    for (const auto& [id, body] : chunks_) {
      struct Source {
        const std::string* body;
        size_t at;
      } source{&body, 0};
      target.WriteChunkFile(
          vaultGUID, id, static_cast<int64_t>(body.size()),
          [](char* buffer, uint32_t& length, uint32_t capacity, void* context) {
            auto* from = static_cast<Source*>(context);
            length = static_cast<uint32_t>(std::min<size_t>(capacity, from->body->size() - from->at));
            memcpy(buffer, from->body->data() + from->at, length);
            from->at += length;
            return length > 0;
          },
          &source, 0);
      AddChunkRow(id, body);
    }
  }

  static std::string N(int64_t value) { return std::to_string(value); }

 private:
  struct Recorder : IBackupCallback {
    void WriteStreamHeader(int32_t type) override {
      hasHeader = true;
      partType = type;
    }
    void WriteData(const void* bytes, uint32_t length) override { part.append(static_cast<const char*>(bytes), length); }
    void EndOfFileData() override {}
    void WriteFileData(const void* bytes, uint32_t length, int64_t) override {
      data.append(static_cast<const char*>(bytes), length);
    }
    void SetFileProperty(const char* name, const char* value) override { metadata.SetAttribute(name, value); }

    bool hasHeader = false;
    int32_t partType = 0;
    std::string part;
    std::string data;
    CStr metadata;
  };

  void AddChunkRow(int64_t id, const std::string& body) {
    db_.Exec(("INSERT OR REPLACE INTO chunks (chunkid, md5, totalsize, garbagesize, deleteflag) VALUES (" + N(id) +
              ", 'd41d8cd98f00b204e9800998ecf8427e', " + N(static_cast<int64_t>(body.size())) + ", 0, 0);")
                 .c_str());
  }

  int64_t AddBlock(int64_t chunkID, const std::string& block) {
    ChunkRecordCodec codec;
    CStr record;
    codec.Encode(block.data(), static_cast<uint32_t>(block.size()), CStr(), nullptr, record);
    std::string& body = chunks_[chunkID];
    const int64_t blockID = nextBlockID_++;
    uint8_t digest[16];
    MD5OfBytes(block.data(), block.size(), digest);
    int64_t hash1 = 0;
    int64_t hash2 = 0;
    BackupDB::SplitDigest(digest, hash1, hash2);
    db_.Exec(("INSERT INTO blocks (blockid, hash1, hash2, cleanupindex, size, chunkid, chunkoffset) VALUES (" +
              N(blockID) + ", " + N(hash1) + ", " + N(hash2) + ", 2000000000, " + N(static_cast<int64_t>(record.Length())) + ", " +
              N(chunkID) + ", " + N(static_cast<int64_t>(body.size())) + ");")
                 .c_str());
    body.append(record.c_str(), record.Length());
    return blockID;
  }

  static std::string Blob(const std::string& bytes) {
    if (bytes.empty()) return "NULL";
    static const char* digits = "0123456789abcdef";
    std::string text = "X'";
    for (unsigned char c : bytes) {
      text += digits[c >> 4];
      text += digits[c & 15];
    }
    return text + "'";
  }
  // Text with any bytes (NUL too), as a cast blob.
  static std::string TextLiteral(const std::string& text) { return text.empty() ? "''" : "CAST(" + Blob(text) + " AS TEXT)"; }

  BackupDB& db_;
  MemoryChunkStorage* storage_;
  std::map<int64_t, std::string> chunks_;
  int64_t nextFileID_ = 1;
  int64_t nextBlockID_ = 1;
  int64_t nextChunkID_ = 1;
};
