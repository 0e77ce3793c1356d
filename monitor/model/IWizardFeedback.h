// What the setup wizard needs of the application besides its pages:
// failures reported to the person (the error dialog of
// monitor/dialogs/ZVMErrorReporter.h), the application-modal progress dialog
// (range 100) shown around service calls, and the maker's default storage.
// Message boxes go through IUserPrompter. The window side is
// monitor/wizard/WxWizardFeedback.h; model tests record the calls.
// GUI thread only.
#ifndef ZORVIK_MONITOR_MODEL_IWIZARDFEEDBACK_H
#define ZORVIK_MONITOR_MODEL_IWIZARDFEEDBACK_H

class ZVException;

class IWizardFeedback {
 public:
  virtual ~IWizardFeedback() = default;
  // Shows the failure with severity error and the headline text (UTF-8).
  virtual void ReportErrorToUser(const ZVException& e, const char* text) = 0;
  // Opens the progress dialog; one at a time.
  virtual void BeginProgress(const char* title, const char* message) = 0;
  virtual void SetProgress(int value) = 0;
  virtual void EndProgress() = 0;
  // The storage a new online disk starts on, by the maker's server-side
  // settings: 2 Rackspace Cloud Files, else 1 (the managed Amazon S3);
  // cloudFilesDisabled is set when the settings withhold Cloud Files.
  virtual int GetDefaultStorageKind(bool& cloudFilesDisabled) = 0;
};

#endif  // ZORVIK_MONITOR_MODEL_IWIZARDFEEDBACK_H
