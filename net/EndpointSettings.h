// Host settings of one installation: where the storage endpoints and the
// maker's services are, and a further CA certificate to trust. Read from a
// small file of "Key=Value" lines ("endpoints.conf" in the service's data
// folder; zvdisk's --endpoints), so a machine can point the program at its
// own endpoints or at test stand-ins without rebuilding it.
//
// Format: one "Key=Value" per line; blank lines and lines starting with "#"
// are skipped; blanks around key and value are trimmed. An unknown key, a
// line without "=", an empty value, a key given twice or a value of the
// wrong form (a host that is not host[:port], an authentication URL that
// does not parse as http or https, a CA file that is not an absolute path)
// is an error naming the line: a mistyped host must never fall back
// silently to the default. Load also refuses a CA file that is not a
// readable regular file, and a settings file that is not one (a FIFO, a
// folder): it is opened without blocking, so nothing at its path can hang
// the start.
//
// Keys (each replaces one process-wide default):
//   S3Endpoint                    S3 endpoint host[:port]
//   CloudFilesAuthURL             Cloud Files authentication URL
//   CAFile                        extra trusted CA certificate (PEM file)
//   AccountServiceHost            account service
//   SigningHost                   request signing service
//   ChangeNotificationHost        change notification service
//   UpdateFeedHost                update feed
//   OnlineCheckHost               online check
//   ManagedStorageHost            managed storage (S3 flavour)
//   ManagedStorageHostCloudFiles  managed storage (Cloud Files flavour)
//   ManagedStorageDomain          the domain of the per-disk managed-storage
//                                 servers ("s<n>" + it; a leading "." is
//                                 added when missing; may end in ":port")
//   SupportSiteHost               the maker's support web site
//   ReportHost, EventHost         backup reports and backup events (applied
//                                 by the backup engine's owner)
//   TraceFileMaxBytes             the trace file's size limit (a positive
//                                 number of bytes; applied by the service)
//   RequestMaxBytes               a monitor call's request text, after
//                                 inflation (the service)
//   CallMemoryMaxBytes            memory held by all calls in progress
//                                 (the service)
#pragma once

#include <map>
#include <string>

#include "core/CStr.h"

class EndpointSettings {
 public:
  static constexpr const char* kFileName = "endpoints.conf";

  // Parses the text; throws 29 "xInvalidSettingsData" naming the source and
  // the line number of the first bad line.
  static EndpointSettings Parse(const std::string& text, const char* sourceName);
  // Reads and parses a file; a missing file gives empty settings when
  // optional, else 15 "xFileOpenFailed"; anything but a regular file, or a
  // CA file that is not a readable regular file, is 15 naming the path.
  static EndpointSettings Load(const CStr& path, bool optional);

  // The value of a key, or null when the settings do not set it.
  const CStr* Find(const char* key) const;
  bool IsEmpty() const { return values_.empty(); }

  // Installs the storage, CA and service hosts the net layer reads.
  void ApplyNetSettings() const;

 private:
  std::map<std::string, CStr> values_;
};
