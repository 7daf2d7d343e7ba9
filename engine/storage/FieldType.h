// Field type codes of the engine and the classes they fall into. The codes are part of
// the file format: they are stored in every field descriptor.
#pragma once

#include <cstdint>

#include "engine/storage/FileFormat.h"

namespace davuzi {

enum TFieldType : uint8_t {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftVarBytes = 13,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftFmtMemo = 18,
  ftParadoxOle = 19,
  ftDBaseOle = 20,
  ftTypedBinary = 21,
  ftCursor = 22,
  ftFixedChar = 23,
  ftWideString = 24,
  ftLargeint = 25,
  ftOraBlob = 30,
  ftOraClob = 31,
  ftGuid = 35,
};

// Codes 15..21 and 30..31: a 20-byte blob descriptor in the slot, the data in a blob area.
constexpr bool IsBlobType(int type) { return (type >= 15 && type <= 21) || type == 30 || type == 31; }
// Codes 1, 23, 24 and 35: a declared size is required; the slot holds size + 1 bytes.
constexpr bool IsStringType(int type) { return type == 1 || type == 23 || type == 24 || type == 35; }
// The codes a table can be created with.
constexpr bool IsCreatableType(int type) {
  switch (type) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 10: case 11:
    case 14: case 15: case 16: case 17: case 18: case 23: case 25:
      return true;
    default:
      return false;
  }
}

// Bytes a value of `type` takes in a record block, or -1 for a type without a slot size.
constexpr int32_t SlotSize(int type, int32_t declaredSize) {
  if (IsStringType(type)) return declaredSize + kTextSlotNul;
  if (IsBlobType(type)) return kBlobDescriptorSize;
  switch (type) {
    case ftSmallint: case ftWord: case ftBoolean: return kSlotSize16;
    case ftInteger: case ftDate: case ftTime: case ftAutoInc: return kSlotSize32;
    case ftFloat: case ftCurrency: case ftDateTime: case ftLargeint: return kSlotSize64;
    default: return -1;
  }
}

// The type's name as the framework spells it ("ftString"), or "" for an unknown code.
const char* FieldTypeName(int type);
// The code of a name such as "ftString" (ASCII case ignored), or ftUnknown.
TFieldType FieldTypeFromName(const char* name);

}  // namespace davuzi
