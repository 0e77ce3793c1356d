// The two sides of the layout converter (ZorvikConverter): the legacy disk
// it reads and the advanced disk it fills. Each is implemented by its layout
// by forwarding to the layer's own operations.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "onlinedisk/DirectoryList.h"

class BaseStorageRequest;

class IConverterSource {
 public:
  // A new listing of the directory read from the bucket, owned by the
  // caller (entry names are full paths); skipped receives how many objects
  // of the directory it had to leave out (names that do not decode to a
  // safe path).
  virtual DirectoryList* GetDirectoryListing(const CStr& path, int32_t& skipped) = 0;
  // The storage object of the entry (kind 1: a file).
  virtual CStr GetObjectNameForPath(const CStr& path, int32_t kind) = 0;
  virtual BaseStorageRequest* GetStorageRequest() = 0;
  virtual void RunConsistencyCheck(int32_t& issues, int32_t& fixed, int32_t& files, int32_t& directories) = 0;
  // -1: every running transfer.
  virtual void CancelOperation(int32_t operationID) = 0;

 protected:
  ~IConverterSource() = default;
};

class IConverterDestination {
 public:
  virtual void CreateDirectoryW(const CStr& path, int32_t logID) = 0;
  virtual void SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t logID) = 0;
  // Creates the file entry.fileName from the source's object by a copy on
  // the storage side; a path that exists already is left alone.
  virtual void ImportFile(const DirectoryEntry& entry, const CStr& sourceObjectName, BaseStorageRequest* request) = 0;

 protected:
  ~IConverterDestination() = default;
};
