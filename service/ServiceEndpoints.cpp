#include "service/ServiceEndpoints.h"

#include "backup/BackupReports.h"
#include "core/ZorvikPaths.h"
#include "net/EndpointSettings.h"

void ApplyServiceEndpoints(const CStr& dataFolder) {
  const EndpointSettings settings =
      EndpointSettings::Load(JoinPath(dataFolder, EndpointSettings::kFileName, true), true);
  settings.ApplyNetSettings();
  if (const CStr* host = settings.Find("ReportHost")) BackupUtil::SetReportHost(*host);
  if (const CStr* host = settings.Find("EventHost")) BackupUtil::SetEventHost(*host);
}
