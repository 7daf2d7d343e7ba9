/*
 * Names the index option bits for messages and builds TFieldItem values whose names are cut to
 * fit.
 */
#include "engine/storage/TableDefTypes.h"

#include "engine/storage/FileFormat.h"

namespace davuzi {

const char* IndexOptionName(TTDIndexOption option) {
  switch (option) {
    case tiPrimary: return "tiPrimary";
    case tiUnique: return "tiUnique";
    case tiDescending: return "tiDescending";
    case tiCaseInsensitive: return "tiCaseInsensitive";
  }
  // Reached only for a value outside the four named bits.
  return "";
}

TFieldItem FieldItem(const std::string& fieldName, int fieldType, int32_t dataSize, int dpMode) {
  return TFieldItem{CutName(fieldName), fieldType, dataSize, static_cast<uint8_t>(dpMode)};
}

}  // namespace davuzi
