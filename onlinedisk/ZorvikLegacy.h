// ZorvikLegacy: an online disk of the legacy layout on S3 (escaped names
// with the depth in front, attribute lists in separate ".attr" objects; see
// LegacyObjectName.h). It is also the source of the layout converter, which
// upgrades such a disk to the advanced layout.
#pragma once

#include "onlinedisk/IConverter.h"
#include "onlinedisk/ZorvikSimple.h"

class ZorvikLegacy final : public ZorvikSimple, public IConverterSource {
 public:
  ZorvikLegacy() = default;
  ~ZorvikLegacy() override { TakeDownLayout(); }

  // The path of a legacy object name (the root is ""), its kind in *kind
  // and, for attribute objects when attributes is given, the attribute list
  // (NUL-terminated names and values). entryType is the listing entry's
  // type: only 0 (an object) is accepted. Every failure is 13
  // "xInvalidFilename" naming the object: "Wrong object type (%d): %s",
  // "Invalid PathFromName: %s", "Invalid AttributePathFromName: %s",
  // "Invalid attribute string: %s". (LegacyObjectName.cpp)
  static CStr GetPathFromObjectNameStatic(int32_t entryType, const char* name, int32_t* kind, CStr* attributes);

  // --- naming ----------------------------------------------------------------------------
  CStr GetObjectNameForPath(const CStr& path, int32_t kind) override { return GetLegacyObjectName(path, kind); }
  CStr GetPathFromObjectName(int32_t entryType, const char* name, int32_t* kind, CStr* attributes) override {
    return GetPathFromObjectNameStatic(entryType, name, kind, attributes);
  }
  CStr GetDirectoryPrefix(const CStr& path) override { return GetLegacyDirectoryPrefix(path); }
  const char* GetListingDelimiter() override { return nullptr; }
  void DeleteAttributesObject(const CStr& path, int32_t kind, const CStr& attributes) override;
  void CreateAttributesObject(const CStr& path, int32_t kind, const CStr& attributes) override;
  void CheckInvalidHexChars(const char* objectName) override { CheckLegacyHexEscapes(objectName); }

  // --- the layer ---------------------------------------------------------------------------
  void SetupKeyManager() override;
  bool SupportsAttributes() override { return true; }
  // Writes the new attribute object before deleting the old one.
  void SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t logID) override;
  void RunConsistencyCheck(int32_t& issues, int32_t& fixed, int32_t& files, int32_t& directories) override {
    RunConsistencyCheckInternal(issues, fixed, files, directories, true);
  }

  // --- IConverterSource ----------------------------------------------------------------------
  using ZorvikSimple::GetDirectoryListing;
  DirectoryList* GetDirectoryListing(const CStr& path, int32_t& skipped) override;
  BaseStorageRequest* GetStorageRequest() override { return ZorvikSimple::GetStorageRequest(); }
  void CancelOperation(int32_t operationID) override { ZorvikSimple::CancelOperation(operationID); }
};
