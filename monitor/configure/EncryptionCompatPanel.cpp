#include "monitor/configure/EncryptionCompatPanel.h"

#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"

namespace {

const ConfigPageHeader& CompatHeader() { return GetConfigPageHeader(ConfigPageClass::EncryptionCompat); }

}  // namespace

const char* EncryptionCompatPanel::GetTitle() const { return CompatHeader().title; }
wxBitmap EncryptionCompatPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(CompatHeader().icon)); }
const char* EncryptionCompatPanel::GetDescription() const { return CompatHeader().description; }
