// Index keys: the comparison of one key field (through the filter evaluator's value
// comparison, so filters and indexes order alike) and a cache of decoded stored keys that
// the table I/O object drops whenever the table is reloaded or changed underneath it.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // (strings by text, other non-blob types by slot), 0 leaves it uncached.
  void Reset(const std::vector<int>& fieldTypes, const std::vector<int32_t>& slotSizes,
             const std::vector<bool>& keyFields);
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
  struct TFieldCache {
    bool Cached = false;
    bool Text = false;
    int32_t SlotSize = 0;
    std::vector<uint8_t> Slots;    // fixed-size values, SlotSize bytes per record
    std::vector<uint8_t> Present;  // one bit per record
    std::vector<uint32_t> Where;   // texts: 0 = absent, else offset in Arena + 1
    std::string Arena;             // texts: 4-byte length, then the bytes
    size_t Garbage = 0;
  };
  void DropField(TFieldCache& field);

  bool enabled_ = false;
  std::vector<TFieldCache> fields_;
};

}  // namespace davuzi
