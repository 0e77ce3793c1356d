// ManagerMethodHandlers: the "mgr." wire methods of the manager interface.
//
// Every wire method is described once, as one row of a static table: its
// wire name, its parameters in order (name, type, optional or required), its
// reply parameters in order, the marks of the rows whose handler has a step
// of its own, and the call into IZVManager. Shared code decodes the
// parameters with the ZXR value readers (a missing required parameter or a
// mistyped one is 10 "xXMLParseFailed"), runs the row's call and writes the
// reply parameters the call filled, in the row's order. The monitor's proxy
// sends the same rows, so the table is the one place that fixes the wire.
//
// The handler table of a manager (RegisterManagerMethodHandlers) is a hash
// of 100 buckets keyed by the full wire name, matched exactly and
// case-sensitively; it is filled once and only read afterwards, so lookups
// take no lock. A name not in it is 113 "xMethodNotFound".
//
// Secrets: configuration replies carry every secret item empty, and a
// configuration the monitor sends back with a secret item empty and
// unmodified keeps the live secret (see ManagerSecrets.h). No trace line
// names a parameter's value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CStr.h"
#include "core/ZorvikHash.h"

class IZVManager;
class ZXMLElement;
class ZXRMethodCall;
class ZXRMethodResponse;

// How a parameter travels.
enum class ManagerWireType : uint8_t {
  Int,      // "int" or "i4"
  Boolean,  // "boolean", non-zero is true
  String,   // "string" (or the value's own text)
  Int64,    // a string "_i8:" and the decimal value
  XmlText,  // a string whose text is a whole XML document
  Value,    // a ZXR value written by the object's own serialiser
};

struct ManagerWireParam {
  const char* name = nullptr;
  ManagerWireType type = ManagerWireType::Int;
  // Request: absent reaches the operation as none. Reply: written only
  // when the operation gave one.
  bool optional = false;
};

// Marks of the rows whose handler does more than read, call and write.
enum ManagerMethodStep : uint32_t {
  kStepNone = 0,
  kStepConfigurationText = 1u << 0,  // a settings text or one BucketConfig/BackupJobConfig read from XML
  kStepSecretsIn = 1u << 1,          // empty, unmodified secret items take the live ones
  kStepSecretsOut = 1u << 2,         // secret items written empty
  kStepDeletedFileList = 1u << 3,    // "list" read as a DeletedFileList document
  kStepRestoreFileList = 1u << 4,    // "rfList" read as a RestoreFileList value
  kStepCreateBucket = 1u << 5,       // the new BucketConfig as a document with root "BucketConfig"
  kStepConfigurationReply = 1u << 6, // a GlobalConfig written as settings text
  kStepListReply = 1u << 7,          // a list written as its reply document
  kStepExceptionReply = 1u << 8,     // an exception written in its XML form, "" for none
  kStepChangePassword = 1u << 9,     // optional strings and the optional legacy key array
  kStepManagerOwn = 1u << 10,        // an operation of the manager beyond the interface
};

// The manager's operations beyond the interface that have a wire method
// ("mgr.BackupConfig"). A manager without them answers 87 "xNotSupported".
class IZVManagerOwnOperations {
 public:
  virtual void BackupConfig() = 0;

 protected:
  ~IZVManagerOwnOperations() = default;
};

// The decoded parameters of one call, in the row's order.
class ManagerWireArgs {
 public:
  struct Slot {
    bool present = false;
    int64_t number = 0;  // Int, Boolean, Int64
    CStr text;           // String, XmlText
    const ZXMLElement* value = nullptr;  // Value: the param's <value>, owned by the call
  };

  int32_t Int(size_t i) const { return static_cast<int32_t>(slots_.at(i).number); }
  bool Bool(size_t i) const { return slots_.at(i).number != 0; }
  int64_t Int64(size_t i) const { return slots_.at(i).number; }
  // Null when an optional string was absent.
  const char* Str(size_t i) const { return slots_.at(i).present ? slots_.at(i).text.c_str() : nullptr; }
  const CStr& Text(size_t i) const { return slots_.at(i).text; }
  const ZXMLElement* Value(size_t i) const { return slots_.at(i).value; }
  bool Present(size_t i) const { return slots_.at(i).present; }

  std::vector<Slot>& Slots() { return slots_; }

 private:
  std::vector<Slot> slots_;
};

// The reply values of one call, in the row's order; an optional reply
// parameter left unset is not written.
class ManagerWireReply {
 public:
  struct Slot {
    bool set = false;
    int64_t number = 0;
    CStr text;  // String and XmlText: the text; Value: the value's XML
  };

  void SetInt(size_t i, int32_t value) { Put(i).number = value; }
  void SetBool(size_t i, bool value) { Put(i).number = value ? 1 : 0; }
  void SetInt64(size_t i, int64_t value) { Put(i).number = value; }
  void SetText(size_t i, CStr text) { Put(i).text = std::move(text); }

  std::vector<Slot>& Slots() { return slots_; }

 private:
  Slot& Put(size_t i) {
    if (slots_.size() <= i) slots_.resize(i + 1);
    slots_[i].set = true;
    return slots_[i];
  }
  std::vector<Slot> slots_;
};

// The call of one row: the operation through the interface. origin names
// the handler in the frames of the exceptions it raises.
using ManagerMethodCall = void (*)(IZVManager& manager, const ManagerWireArgs& args, ManagerWireReply& reply);

struct ManagerMethodRow {
  static constexpr size_t kMaxParams = 6;
  static constexpr size_t kMaxReplies = 3;

  const char* wireName;
  const char* origin;  // the handler's name, e.g. "MgrAddBucket"
  ManagerWireParam params[kMaxParams];
  ManagerWireParam replies[kMaxReplies];
  uint32_t steps;  // ManagerMethodStep bits
  ManagerMethodCall call;

  size_t ParamCount() const;
  size_t ReplyCount() const;
};

// The rows, in the interface's order, "mgr.BackupConfig" last.
const ManagerMethodRow* GetManagerMethodTable(size_t& count);
// The row of a wire name (exact, case-sensitive), or null.
const ManagerMethodRow* FindManagerMethodRow(const char* wireName);

// One entry of a manager's handler table.
struct ManagerMethodCallHandler {
  const char* GetHashKey() const { return row->wireName; }

  const ManagerMethodRow* row = nullptr;
  ManagerMethodCallHandler* next = nullptr;
  ManagerMethodCallHandler* prev = nullptr;
};

class ManagerMethodHandlerTable : public ZorvikHash<ManagerMethodCallHandler, const char*, 100, ZNullMutex> {
 public:
  ManagerMethodHandlerTable();
  ~ManagerMethodHandlerTable();
  ManagerMethodHandlerTable(const ManagerMethodHandlerTable&) = delete;
  ManagerMethodHandlerTable& operator=(const ManagerMethodHandlerTable&) = delete;

  // The handler of a wire name, or null.
  const ManagerMethodRow* Find(const char* wireName);
};

// Fills table with one entry per row.
void RegisterManagerMethodHandlers(ManagerMethodHandlerTable& table);

// Decodes the call's parameters by the row, runs its call on manager and
// writes the reply. Exceptions pass through with a frame naming the row's
// handler; no reply parameter is written then.
void RunManagerMethod(const ManagerMethodRow& row, IZVManager& manager, ZXRMethodCall& call,
                      ZXRMethodResponse& response);

// Looks the call's method up in table and runs it: 113 "xMethodNotFound"
// ("Method %s not recognized.") for a name the table lacks.
void DispatchManagerMethod(ManagerMethodHandlerTable& table, IZVManager& manager, ZXRMethodCall& call,
                           ZXRMethodResponse& response);
