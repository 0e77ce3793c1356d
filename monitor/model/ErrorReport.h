// What the monitor shows of a caught failure: the texts of the error dialog
// (ReportErrorToUser in monitor/dialogs/ZVMErrorReporter.h) worked out from
// the exception, the severity and the caller's headline.
//
// The details are core's description of the exception (ZVException::
// GetDescription), which keeps credentials out: an exception's texts never
// hold a secret, so the dialog and the clipboard never do either.
#ifndef ZORVIK_MONITOR_MODEL_ERRORREPORT_H
#define ZORVIK_MONITOR_MODEL_ERRORREPORT_H

#include "core/CStr.h"

class ZVException;

struct ErrorReport {
  CStr caption;   // by severity: "... Info", "... Warning", "... Error"; else empty
  CStr headline;  // the caller's text, or the link errors' own headline
  CStr message;   // code string and details, the server's code and message
  CStr details;   // the full description
};

// severity: 0 information, 1 warning, 2 error.
ErrorReport ComposeErrorReport(int severity, const ZVException& e, const char* text);

#endif  // ZORVIK_MONITOR_MODEL_ERRORREPORT_H
