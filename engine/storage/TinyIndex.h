// Index keys: the comparison of one key field (through the filter evaluator's value
// comparison, so filters and indexes order alike) and a cache of decoded stored keys that
// the table I/O object drops whenever the table is reloaded or changed underneath it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace davuzi {

// A decoded key field value: texts as their bytes without the NUL, blobs as their data,
// every other type as its slot bytes.
struct TKeyValue {
  const void* Data = nullptr;
  size_t Size = 0;
};

// The new key's values, indexed by field number (only key fields need be set).
struct TKeySource {
  std::vector<TKeyValue> Values;
};

// -1, 0 or 1 as `newValue` is less than, equal to or greater than `stored`, both of
// `fieldType`. With `partial` and a string-class type, a new text holding "*" compares
// only as many leading characters of both texts as precede its first "*".
// Raises EDatabaseError when ICU cannot collate.
int CompareKeyField(const TKeyValue& newValue, const TKeyValue& stored, bool partial,
                    bool caseInsensitive, int fieldType);

// Decoded stored key values by field and record number. Entries are only ever added from
// values just read or written under the file lock; the owner clears the whole cache when
// the table is reloaded and forgets a record when it changes it.
class TKeyCache {
 public:
  // Starts empty and enabled for the given fields: `slotSizes[f]` > 0 caches field f
  // (strings by text, other non-blob types by slot), 0 leaves it uncached. `recordCount`
  // (the table's records) sizes the per-record arrays once a field is first stored.
  void Reset(const std::vector<int>& fieldTypes, const std::vector<int32_t>& slotSizes,
             const std::vector<bool>& keyFields, int32_t recordCount = 0);
  // Drops everything and stops caching until the next Reset.
  void Suspend();
  bool Enabled() const { return enabled_; }
  // True and the cached value (valid until the next Store, Forget or Reset) when present.
  bool Find(int fieldNo, int32_t recordNo, TKeyValue& value) const;
  void Store(int fieldNo, int32_t recordNo, const TKeyValue& value);
  // Drops the values of one record.
  void Forget(int32_t recordNo);
  int64_t MemoryUsage() const;

 private:
  // Texts live in blocks of kArenaBlock bytes, each as a length (one byte below 255, else
  // 255 and two bytes) and the bytes; an entry never crosses a block, so a text's place is
  // its block and offset in 16 bits each. Whole blocks keep growth from doubling memory.
  static constexpr size_t kArenaBlock = 65536;
  struct TFieldCache {
    bool Cached = false;
    bool Text = false;
    int32_t SlotSize = 0;
    std::vector<uint8_t> Slots;    // fixed-size values, SlotSize bytes per record
    std::vector<uint8_t> Present;  // one bit per record
    std::vector<uint32_t> Where;   // texts: 0 = absent, else (block << 16 | offset) + 1
    std::vector<std::unique_ptr<uint8_t[]>> Blocks;
    size_t LastBlockUsed = kArenaBlock;
    size_t Garbage = 0;
  };
  void DropField(TFieldCache& field);
  // The length of the text entry at `at`, and where its bytes begin.
  static size_t EntryLength(const uint8_t* at, const uint8_t** bytes);
  // Bytes the entry at `at` takes in its block.
  static size_t EntrySize(const uint8_t* at);
  const uint8_t* EntryAt(const TFieldCache& field, uint32_t where) const;
  // Grows `values` to at least `size` elements, in steps far smaller than doubling.
  template <typename T>
  void GrowTo(std::vector<T>& values, size_t size) const;

  bool enabled_ = false;
  size_t recordCount_ = 0;
  std::vector<TFieldCache> fields_;
};

}  // namespace davuzi
