// Small value types shared by the storage engine and its callers: the description of a
// field for table creation, the index option set and the kind of medium a database lives on.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace davuzi {

// Where a database lives: a disk file, or a stream the caller registered with the engine.
enum TDavuZIMediumType { mtDisk, mtMemory };

// Bit numbers as stored in the options byte of an index descriptor.
enum TTDIndexOption : uint8_t { tiPrimary = 0, tiUnique = 1, tiDescending = 2, tiCaseInsensitive = 3 };

// A set of TTDIndexOption, held as the byte the file stores.
class TTDIndexOptions {
 public:
  constexpr TTDIndexOptions() = default;
  constexpr TTDIndexOptions(std::initializer_list<TTDIndexOption> options) {
    for (TTDIndexOption option : options) Include(option);
  }
  static constexpr TTDIndexOptions FromBits(uint8_t bits) {
    TTDIndexOptions options;
    options.bits_ = bits;
    return options;
  }

  constexpr bool Contains(TTDIndexOption option) const { return (bits_ >> option) & 1; }
  constexpr void Include(TTDIndexOption option) { bits_ = static_cast<uint8_t>(bits_ | (1u << option)); }
  constexpr void Exclude(TTDIndexOption option) { bits_ = static_cast<uint8_t>(bits_ & ~(1u << option)); }
  constexpr uint8_t Bits() const { return bits_; }
  constexpr bool operator==(const TTDIndexOptions&) const = default;

 private:
  uint8_t bits_ = 0;
};

// "tiPrimary" and so on; "" for a bit without a name.
const char* IndexOptionName(TTDIndexOption option);

// One field of a table to be created.
struct TFieldItem {
  std::string FieldName;
  int FieldType = 0;     // a TFieldType code
  int32_t DataSize = 0;  // capacity in bytes for the string types, 0 for blobs, else ignored
  uint8_t DPMode = 0;    // 0: follows the database's compression and encryption; else stored as is
};

// Fills one TFieldItem; a name longer than 32 bytes is cut to 32 on a character boundary.
TFieldItem FieldItem(const std::string& fieldName, int fieldType, int32_t dataSize, int dpMode);

}  // namespace davuzi
