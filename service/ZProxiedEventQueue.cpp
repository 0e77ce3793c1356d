#include "service/ZProxiedEventQueue.h"

#include <cstring>
#include <exception>
#include <memory>

#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "core/ZXMLElement.h"
#include "core/ZXRException.h"
#include "core/ZXRValue.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikTrace.h"

namespace names = ZorvikManagerEventNames;

namespace {

int32_t NumberAttribute(const ZXMLElement& element, const char* name, const char* fallback) {
  return ZXRValue::ParseInt32(element.GetAttribute(name, fallback));
}
CStr TextAttribute(const ZXMLElement& element, const char* name) { return CStr(element.GetAttribute(name, "")); }

bool Is(const char* type, const char* name) { return std::strcmp(type, name) == 0; }

// The child an event of this type needs; traced and null when it is missing.
const ZXMLElement* RequiredChild(const ZXMLElement& element, const char* type, const char* child) {
  const ZXMLElement* found = element.FindChild(child);
  if (found == nullptr) ZTRACE(2, "Invalid %s event from service; %s missing.", type, child);
  return found;
}

// The three parts of an "exception" event, checked in this order.
bool ReadException(const ZXMLElement& element, ZProxiedEvent& event) {
  const ZXMLElement* type = element.FindChild("type");
  const ZXMLElement* exception = element.FindChild("exception");
  const ZXMLElement* description = element.FindChild("description");
  const char* missing = type == nullptr ? "type" : exception == nullptr ? "exception" : description == nullptr ? "description" : nullptr;
  if (missing != nullptr) {
    ZTRACE(2, "Invalid exception from service; %s missing.", missing);
    return false;
  }
  event.code = ZXRValue::ParseInt32(type->GetTextData());
  std::unique_ptr<ZXRException> read(new ZXRException(""));
  read->PopulateFromXML(exception);
  event.exception = read.release();
  event.text = description->GetText();
  return true;
}

bool ReadBackupFileList(const ZXMLElement& element, ZProxiedEvent& event) {
  const ZXMLElement* list = RequiredChild(element, names::kBackupFileList, "backupFileList");
  if (list == nullptr) return false;
  const ZXMLElement* search = RequiredChild(*list, names::kBackupFileList, "backupThreadSearchData");
  const ZXMLElement* deleted = RequiredChild(*list, names::kBackupFileList, "deletedFileList");
  if (search == nullptr || deleted == nullptr) return false;
  event.bucketId = NumberAttribute(*list, "bucketId", "0");
  event.backupJobId = NumberAttribute(*list, "backupJobId", "0");
  event.notifyParam = NumberAttribute(*list, "notifyParam", "0");
  event.searchData = new BackupThreadSearchData(0, nullptr);
  event.searchData->LoadFromXML(search);
  event.deletedFiles = new DeletedFileList();
  event.deletedFiles->LoadFromXML(deleted);
  // The list's own ids win when it carries them; else the event's.
  if (deleted->GetAttribute("bucketID", nullptr) == nullptr) event.deletedFiles->bucketID = event.bucketId;
  if (deleted->GetAttribute("backupJobID", nullptr) == nullptr) event.deletedFiles->backupJobID = event.backupJobId;
  return true;
}

// Fills event from element by its type; false when the element lacks a part
// the type needs. Throws what a part's own reader throws.
bool Fill(const ZXMLElement& element, ZProxiedEvent& event) {
  const char* type = event.typeName.c_str();
  if (Is(type, names::kDebugPrint) || Is(type, names::kUnmapDrive)) {
    event.text = element.GetText();
  } else if (Is(type, names::kConfigurationChanged)) {
    // Nothing to read.
  } else if (Is(type, names::kClearException)) {
    event.code = ZXRValue::ParseInt32(element.GetTextData());
  } else if (Is(type, names::kException)) {
    return ReadException(element, event);
  } else if (Is(type, names::kBackupFileList)) {
    return ReadBackupFileList(element, event);
  } else if (Is(type, names::kMapDrive)) {
    const ZXMLElement* mapping = RequiredChild(element, type, "mapping");
    if (mapping == nullptr) return false;
    event.skipPrefix = TextAttribute(*mapping, "skipPrefix");
    event.port = NumberAttribute(*mapping, "port", "0");
    event.localPath = TextAttribute(*mapping, "localPath");
    event.localhostDriveMapping = NumberAttribute(*mapping, "localhostDriveMapping", "0") == 1;
  } else if (Is(type, names::kFileSync)) {
    const ZXMLElement* sync = RequiredChild(element, type, "sync");
    if (sync == nullptr) return false;
    event.syncPath = TextAttribute(*sync, "path");
    event.fse = NumberAttribute(*sync, "fse", "0");
    event.fso = NumberAttribute(*sync, "fso", "0");
  } else if (Is(type, names::kRefreshSyncFolderIcon)) {
    const ZXMLElement* sync = RequiredChild(element, type, "sync");
    if (sync == nullptr) return false;
    event.refreshPath = TextAttribute(*sync, "path");
  } else if (Is(type, names::kMoveToTrashOrDelete)) {
    const ZXMLElement* data = RequiredChild(element, type, "data");
    if (data == nullptr) return false;
    event.text = TextAttribute(*data, "path");
  } else if (Is(type, names::kShowConfiguration)) {
    const ZXMLElement* configuration = RequiredChild(element, type, "configuration");
    if (configuration == nullptr) return false;
    event.code = NumberAttribute(*configuration, "sc", "1");
  }
  return true;
}

bool IsKnownType(const char* type) {
  static const char* const kKnown[] = {
      names::kDebugPrint,      names::kConfigurationChanged, names::kClearException, names::kException,
      names::kBackupFileList,  names::kMapDrive,             names::kUnmapDrive,     names::kFileSync,
      names::kRefreshSyncFolderIcon, names::kMoveToTrashOrDelete, names::kShowConfiguration};
  for (const char* known : kKnown) {
    if (Is(type, known)) return true;
  }
  return false;
}

}  // namespace

ZProxiedEventQueue::~ZProxiedEventQueue() { events_.RemoveAll(); }

ZProxiedEvent* ZProxiedEventQueue::ReadEvent(const ZXMLElement& element) {
  const char* type = element.GetAttribute("type", "");
  if (!IsKnownType(type)) {
    ZTRACE(4, "Unknown service event type received: %s", type);
    return nullptr;
  }
  std::unique_ptr<ZProxiedEvent> event(new ZProxiedEvent(type));
  try {
    if (!Fill(element, *event)) return nullptr;
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZVManagerProxy::ParseEvents");
    ZREPORT(2, 1, e, "Invalid %s event from service", type);
    return nullptr;
  }
  return event.release();
}

bool ZProxiedEventQueue::ReadEvents(const ZXMLElement* events) {
  int32_t dropped = 0;
  for (const ZXMLElement* child = events == nullptr ? nullptr : events->GetFirstChild(); child != nullptr;
       child = child->GetNextSibling()) {
    ZProxiedEvent* event = ReadEvent(*child);
    if (event == nullptr) continue;
    ZFastMutexLock hold(events_.GetLock());
    events_.Append(event);
    // Invariant 1: the monitor's list is bounded like the service's queue.
    while (events_.GetCount() > kMaxEvents) {
      delete events_.RemoveHead();
      ++dropped;
    }
  }
  if (dropped > 0) ZTRACE(2, "Event list full: %d undispatched events dropped", dropped);
  return events_.GetCount() > 0;
}

void ZProxiedEventQueue::Dispatch(ZorvikManagerEvents& sink) {
  ZFastMutexLock hold(events_.GetLock());
  // Invariant 3: a handler's modal loop may call again on this thread.
  if (dispatching_.exchange(true)) return;
  bool configurationPassed = false;
  for (ZProxiedEvent* event = events_.GetHead(); event != nullptr; event = events_.Next(event)) {
    try {
      DeliverOne(sink, *event, configurationPassed);
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "ZVManagerProxy::DispatchPendingEvents");
      ZREPORT(2, 2, e, "%s", "Error");
    } catch (const std::exception& e) {
      ZTRACE(2, "ZVManagerProxy::DispatchPendingEvents: %s handler failed: %s", event->typeName.c_str(), e.what());
    }
  }
  events_.RemoveAll();
  dispatching_.store(false);
}

void ZProxiedEventQueue::DeliverOne(ZorvikManagerEvents& sink, ZProxiedEvent& event, bool& configurationPassed) {
  const char* type = event.typeName.c_str();
  if (Is(type, names::kDebugPrint)) {
    sink.OnDebugPrint(event.text);
  } else if (Is(type, names::kConfigurationChanged)) {
    if (!configurationPassed) sink.OnConfigurationChanged();
    configurationPassed = true;
  } else if (Is(type, names::kClearException)) {
    sink.OnClearException(static_cast<uint32_t>(event.code));
  } else if (Is(type, names::kException)) {
    sink.OnException(event.code, *event.exception, event.text);
  } else if (Is(type, names::kBackupFileList)) {
    sink.OnBackupFileList(event.searchData, event.deletedFiles, event.bucketId, event.backupJobId, event.notifyParam);
  } else if (Is(type, names::kMapDrive)) {
    sink.OnMapDrive(event.skipPrefix, event.port, event.localPath, event.localhostDriveMapping);
  } else if (Is(type, names::kUnmapDrive)) {
    sink.OnUnmapDrive(event.text);
  } else if (Is(type, names::kFileSync)) {
    sink.OnFileSync(event.syncPath, event.fse, event.fso);
  } else if (Is(type, names::kRefreshSyncFolderIcon)) {
    sink.OnRefreshSyncFolderIcon(event.refreshPath);
  } else if (Is(type, names::kMoveToTrashOrDelete)) {
    sink.OnMoveToTrashOrDelete(event.text);
  } else if (Is(type, names::kShowConfiguration)) {
    sink.OnShowConfiguration(event.code);
  }
}
