#include "monitor/model/ErrorReport.h"

#include "core/ZVErrorCodes.h"
#include "core/ZVException.h"

ErrorReport ComposeErrorReport(int severity, const ZVException& e, const char* text) {
  ErrorReport report;
  report.headline = text != nullptr ? text : "";

  if (!e.GetCodeString().IsEmpty() || !e.GetErrorDetails().IsEmpty()) {
    if (e.GetCode() == ZVCode::xConsistencyCheck) {
      report.message = e.GetErrorDetails();
    } else {
      report.message = CStrFormat("%s - %s", e.GetCodeString().c_str(), e.GetErrorDetails().c_str());
      if (!e.GetServerCode().IsEmpty() || !e.GetServerMessage().IsEmpty()) {
        report.message.AppendFormat("\n%s: %s", e.GetServerCode().c_str(), e.GetServerMessage().c_str());
      }
    }
  }

  switch (e.GetCode()) {
    case ZVCode::xServiceTransport:
      report.headline =
          "Zorvik Server Dazived is unable to communicate with the service.  Please ensure that the service is "
          "running.";
      break;
    case ZVCode::xGatewayTransport:
      report.headline = "Zorvik Server Dazived is unable to communicate with the remote service.";
      break;
    case ZVCode::xBadObjectHandle:
      report.headline = "Another client has connected to the Zorvik Server Dazived Service.";
      break;
    default:
      break;
  }

  switch (severity) {
    case 0: report.caption = "Zorvik Server Dazived Info"; break;
    case 1: report.caption = "Zorvik Server Dazived Warning"; break;
    case 2: report.caption = "Zorvik Server Dazived Error"; break;
    default: break;
  }

  report.details = ZVException::GetDescription(severity, &e, report.message.c_str());
  return report;
}
