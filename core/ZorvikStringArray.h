// ZorvikStringArray: an owning array of strings with text operations.
//
// Lists of names, paths and fields (CStr::Split answers one). Every element
// is a CStr of the array's own, deleted with the array; Add always stores a
// new copy. Not thread-safe: an array belongs to one object or thread at a
// time.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZorvikArray.h"

class ZorvikStringArray : public ZorvikArray<CStr> {
 public:
  ZorvikStringArray() : ZorvikArray<CStr>(true, kDefaultCapacity) {}
  // A new array with its own copies of other's strings (observers of string
  // lists get one each).
  ZorvikStringArray(const ZorvikStringArray& other);
  ZorvikStringArray& operator=(const ZorvikStringArray&) = delete;

  // Appends a new owned copy; answers its index.
  int32_t Add(const CStr& text);
  int32_t Add(const char* text);

  // The index of the first element whose length and bytes equal text, else
  // -1; a null text is never found.
  int32_t Find(const char* text) const;

  // Appends a copy unless an equal element (Find) is there; answers whether
  // it appended.
  bool AddUnique(const CStr& text);
  // Removes every element equal to text (Find); answers how many.
  int32_t RemoveValue(const char* text);
  // Appends a copy of every element of other, in order.
  void AppendAll(const ZorvikStringArray& other);

  // The elements concatenated, separator (which may be null) between
  // neighbours.
  CStr Join(const char* separator) const;
};
