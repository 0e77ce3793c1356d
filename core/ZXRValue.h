// ZXRValue, ZXRStruct, ZXRValueArray: the value model of ZXR, the program's
// dialect of XML-RPC between the monitor and the service.
//
// A value is tagged with one of the type codes below and written as the XML
// inside its enclosing <value> element. 64-bit numbers travel as strings
// with the prefix "_i8:" (and 32-bit longs with "_li:"), so any string whose
// text begins with one of those prefixes reads back as a type-4 int64; a
// double can be written but not read back. Structs hold named members in 10
// hash buckets and write them in bucket order (readers look members up by
// name); arrays own their elements.
//
// Ownership: a value owns its struct or array; a struct owns its members'
// values; an array owns its elements. Deserialize hands the caller a new
// value. Nothing here is thread-safe: a value is built and read by one thread
// at a time.
//
// Failures are ZVExceptions: 115 "xValueTypeMismatch" for a typed getter on
// another type, 87 "xNotSupported" for a type that can't be written or read,
// 10 "xXMLParseFailed" for missing parts, 105 "xKeyNotFound" for a missing
// struct member.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZorvikArray.h"
#include "core/ZorvikHash.h"

class ZXMLElement;
class ZXRDirectlySerializable;
class ZXRStruct;
class ZXRValueArray;
class ZorvikStringArray;

enum ZXRValueType : int32_t {
  ZXRTypeBoolean = 1,
  ZXRTypeInt = 2,
  ZXRTypeLong = 3,
  ZXRTypeInt64 = 4,
  ZXRTypeDouble = 5,
  ZXRTypeString = 6,
  ZXRTypeStruct = 7,
  ZXRTypeArray = 8,
};

class ZXRValue {
 public:
  // A string value holding a copy of text (the empty string for null).
  explicit ZXRValue(const char* text = nullptr);
  // An array of string values, copies of the strings in order.
  explicit ZXRValue(const ZorvikStringArray& strings);
  // A value of the given type with a zero (or empty) content; any type code
  // is kept as given.
  explicit ZXRValue(ZXRValueType type);
  virtual ~ZXRValue();
  ZXRValue(const ZXRValue&) = delete;
  ZXRValue& operator=(const ZXRValue&) = delete;

  // New values of each type, owned by the caller. A struct or array given
  // (null makes an empty one) is owned by the value.
  static ZXRValue* NewBool(bool value);
  static ZXRValue* NewInt(int32_t value);
  static ZXRValue* NewLong(int32_t value);
  static ZXRValue* NewInt64(int64_t value);
  static ZXRValue* NewDouble(double value);
  static ZXRValue* NewString(const char* text);
  static ZXRValue* NewStruct(ZXRStruct* members);
  static ZXRValue* NewArray(ZXRValueArray* elements);

  // Appends the value's XML (never the enclosing <value> element); 87
  // "xNotSupported" for an unknown type code.
  virtual void SerializeTo(CStr& out) const;
  // A new value read from a <value> element, or from an element holding one;
  // see the read table in ZXRValue.cpp. A value that fails part-way is
  // discarded with everything built so far.
  static ZXRValue* Deserialize(const ZXMLElement* element);

  int32_t GetType() const { return type_; }
  // 115 "xValueTypeMismatch" ("Incorrect type - expected=%d actual=%d") when
  // the type differs.
  void VerifyType(int32_t expected) const;
  // Typed getters: VerifyType of their type first.
  CStr GetString() const;
  bool GetBool() const;
  int32_t GetInt() const;
  int32_t GetLong() const;
  int64_t GetInt64() const;
  double GetDouble() const;
  ZXRStruct* GetStruct() const;
  ZXRValueArray* GetArray() const;
  // Appends every element's string (an array of strings) to out.
  void GetStringArray(ZorvikStringArray& out) const;

  // Typed readers of a parsed <value> element or an element that holds one
  // (its first "value" child is used when present). 10 "xXMLParseFailed"
  // when the typed child is missing.
  static bool BoolFromValueXml(const ZXMLElement* element);
  static int32_t IntFromValueXml(const ZXMLElement* element);
  static int64_t Int64FromValueXml(const ZXMLElement* element);
  // The text of the "string" child, else of the value element itself.
  static CStr StringFromValueXml(const ZXMLElement* element);

  // Decimal texts as the readers take them (strtol rules: leading blanks and
  // a sign accepted, reading stops at the first non-digit, no digits give
  // 0); out-of-range numbers saturate at the type's limits.
  static int32_t ParseInt32(const char* text);
  static int64_t ParseInt64(const char* text);

 private:
  int32_t type_;
  CStr string_;
  bool bool_ = false;
  int32_t int_ = 0;
  int32_t long_ = 0;
  int64_t int64_ = 0;
  double double_ = 0;
  ZXRStruct* struct_ = nullptr;
  ZXRValueArray* array_ = nullptr;
};

// One named member of a struct, owning its value.
struct ZXRStructMember {
  ZXRStructMember(const char* memberName, ZXRValue* memberValue) : name(memberName), value(memberValue) {}
  ~ZXRStructMember() { delete value; }
  ZXRStructMember(const ZXRStructMember&) = delete;
  ZXRStructMember& operator=(const ZXRStructMember&) = delete;
  const char* GetHashKey() const { return name.c_str(); }

  CStr name;
  ZXRValue* value;
  ZXRStructMember* next = nullptr;
  ZXRStructMember* prev = nullptr;
};

// Named members in 10 buckets by the one-at-a-time hash of the name; names
// compare byte by byte. A bucket keeps its members in the order added;
// duplicate names are allowed and a lookup finds the first one added.
class ZXRStruct : public ZorvikHash<ZXRStructMember, const char*, 10, ZNullMutex> {
 public:
  ZXRStruct();
  virtual ~ZXRStruct();
  ZXRStruct(const ZXRStruct&) = delete;
  ZXRStruct& operator=(const ZXRStruct&) = delete;

  // Appends a member; the struct owns value from then on.
  void AddMember(const char* name, ZXRValue* value);
  void AddBoolMember(const char* name, bool value);
  void AddIntMember(const char* name, int32_t value);
  void AddInt64Member(const char* name, int64_t value);
  void AddStringMember(const char* name, const char* value);
  // A string member holding "<value>", the object's XML and "</value>".
  void AddObjectMember(const char* name, const ZXRDirectlySerializable& object);

  // The first member named exactly name; 105 "xKeyNotFound" ("Could not
  // find XML struct member: %s") when there is none.
  ZXRStructMember* SafeLookup(const char* name);
  // That member's value, owned by the struct.
  ZXRValue* LookupValue(const char* name);
  // Parses the string member name as an XML document and hands its root to
  // object.DeserializeFrom; 10 "xXMLParseFailed" when it is not well-formed.
  void LookupObjectValue(const char* name, ZXRDirectlySerializable& object);

  // "<struct>", the members in bucket order, "</struct>".
  void SerializeTo(CStr& out);
  // Adds a member for every child of a <struct> element (any tag), from its
  // "name" and "value" children; 10 "xXMLParseFailed" when one is missing.
  void DeserializeFrom(const ZXMLElement* element);
};

// An array of values that owns its elements.
class ZXRValueArray : public ZorvikArray<ZXRValue, ZNullMutex> {
 public:
  ZXRValueArray() : ZorvikArray<ZXRValue, ZNullMutex>(true) {}
  // Appends a struct value that owns members.
  void AddStruct(ZXRStruct* members);
};
