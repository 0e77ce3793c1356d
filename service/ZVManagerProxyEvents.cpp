// ZVManagerProxy: event polling and dispatch.
#include "core/ZVException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "service/ZVManagerMonitorData.h"
#include "service/ZVManagerProxy.h"

bool ZVManagerProxy::PollForEvents(int64_t& lastLoggerModifiedTime, ZVManagerMonitorData* snapshot) {
  try {
    ZXRMethodCall call("GetEvents");
    call.AddIntParam("optionalManagerHandle", GetObjectHandle());
    call.AddInt64Param("lastLoggerModifiedTime", lastLoggerModifiedTime);
    call.Finish();
    ZXRMethodResponse response;
    GetTransport()->Perform(call, response, ZXRTransport::kDefaultTimeout);
    // A reply without "events" fails here, before anything is queued.
    const bool pending = ParseEvents(response.GetElementForParamByName("events"));
    if (snapshot != nullptr && response.ContainsParam("data")) {
      ZFastMutexLock hold(snapshot->GetDataLock());
      snapshot->RefillFromPoll(response.GetElementForParamByName("data"), lastLoggerModifiedTime);
    }
    return pending;
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZVManagerProxy::PollForEvents");
    throw;
  }
}

bool ZVManagerProxy::ParseEvents(const ZXMLElement* events) { return events_.ReadEvents(events); }

void ZVManagerProxy::DispatchPendingEvents() {
  if (sink_ != nullptr) events_.Dispatch(*sink_);
}
