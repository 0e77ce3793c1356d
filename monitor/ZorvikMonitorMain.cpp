// The monitor's role in the program: the application object's factory and
// the toolkit's entry.
#include <signal.h>
#include <wx/app.h>

#include <cstdio>

#include "core/ZorvikStringArray.h"
#include "monitor/ToolkitLeakSuppressions.h"
#include "monitor/model/MonitorCommandLine.h"
#include "monitor/ZorvikMonitorApp.h"
#include "service/MonitorRole.h"

wxIMPLEMENT_APP_NO_MAIN(ZorvikMonitorApp);

#ifdef ZORVIK_ASAN
extern "C" const char* __lsan_default_suppressions() { return kToolkitLeakSuppressions; }
#endif

int RunMonitorRole(const ProgramOptions& options, int argc, char** argv) {
  // Program entry blocked the stop signals for the service's signal thread;
  // the monitor takes them on its GUI thread (log-off), and so do the
  // threads it starts from here on.
  sigset_t session;
  sigemptyset(&session);
  sigaddset(&session, SIGTERM);
  sigaddset(&session, SIGHUP);
  sigaddset(&session, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &session, nullptr);
  ZorvikMonitorApp::SetProgramOptions(options);
  wxEntry(argc, argv);
  // The toolkit did not start (no display): the application never ran.
  if (!ZorvikMonitorApp::WasStarted()) {
    std::fprintf(stderr, "%s: the monitor cannot open a window here (no display).\n", argc > 0 ? argv[0] : "zorvik");
    return ZorvikMonitorApp::kExitCannotRun;
  }
  return ZorvikMonitorApp::GetExitCode();
}

bool CheckMonitorCommandLine(int argc, char** argv) {
  ZorvikStringArray words;
  for (int i = 0; i < argc; ++i) words.Add(argv[i]);
  MonitorCommandLine line;
  return line.Parse(words, stderr);
}
