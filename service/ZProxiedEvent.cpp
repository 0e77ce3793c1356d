#include "service/ZProxiedEvent.h"

#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "core/ZVException.h"

ZProxiedEvent::~ZProxiedEvent() {
  delete exception;
  delete searchData;
  delete deletedFiles;
}
