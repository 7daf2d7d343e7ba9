/*
 * Compares key fields through the shared value comparison and caches decoded stored keys per field
 * and record. Fixed-size keys sit in one flat slot array with a presence bit per record. Texts sit
 * in 64 KiB arena blocks and are addressed by a packed place. A Store appends to the arena and
 * turns the entry it replaces into garbage; a field that would run out of block numbers or is
 * mostly garbage is dropped and starts again. Forget clears one record's entries in every field.
 */
#include "engine/storage/TinyIndex.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/FieldType.h"
#include "engine/storage/ValueCompare.h"

namespace davuzi {

int CompareKeyField(const TKeyValue& newValue, const TKeyValue& stored, bool partial,
                    bool caseInsensitive, int fieldType) {
  // -1 compares whole texts; with a star, StarPosition gives how many leading characters count.
  int32_t partialLength = -1;
  if (partial && IsStringType(fieldType))
    partialLength = StarPosition(std::string_view(static_cast<const char*>(newValue.Data), newValue.Size));
  const TCompareValue left{fieldType, newValue.Data, newValue.Size};
  const TCompareValue right{fieldType, stored.Data, stored.Size};
  // Equal gives 0, less-than -1, and everything else (also an unordered NaN) 1.
  switch (CompareValues(left, right, caseInsensitive, partialLength)) {
    case crEqual: return 0;
    case crLess: return -1;
    default: return 1;
  }
}

// ---- Key cache -------------------------------------------------------------------------------

void TKeyCache::Reset(const std::vector<int>& fieldTypes, const std::vector<int32_t>& slotSizes,
                      const std::vector<bool>& keyFields, int32_t recordCount) {
  fields_.clear();
  fields_.resize(fieldTypes.size());
  for (size_t f = 0; f < fieldTypes.size(); ++f) {
    TFieldCache& field = fields_[f];
    // Blob keys are read whole from their areas and stay uncached.
    field.Cached = f < keyFields.size() && keyFields[f] && !IsBlobType(fieldTypes[f]) && slotSizes[f] > 0;
    field.Text = IsStringType(fieldTypes[f]);
    field.SlotSize = slotSizes[f];
  }
  // A negative count sizes nothing ahead.
  recordCount_ = recordCount > 0 ? static_cast<size_t>(recordCount) : 0;
  enabled_ = true;
}

void TKeyCache::Suspend() {
  fields_.clear();
  enabled_ = false;
}

void TKeyCache::DropField(TFieldCache& field) {
  field.Slots = {};
  field.Present = {};
  field.Where = {};
  field.Blocks.clear();
  field.Blocks.shrink_to_fit();
  // A full-block fill level makes the next text Store open a fresh block.
  field.LastBlockUsed = kArenaBlock;
  field.Garbage = 0;
}

template <typename T>
void TKeyCache::GrowTo(std::vector<T>& values, size_t size) const {
  if (size <= values.size()) return;
  // Reserves at least the needed size, an eighth more than the current capacity, and recordCount_
  // elements, so growth steps stay small while early stores avoid many reallocations.
  if (size > values.capacity())
    values.reserve(std::max({size, values.capacity() + values.capacity() / 8, recordCount_}));
  values.resize(size, T{});
}

size_t TKeyCache::EntryLength(const uint8_t* at, const uint8_t** bytes) {
  // Example: a 300-byte text is stored as 255, 44, 1 and then its bytes; a 20-byte text as 20 and
  // then its bytes.
  if (at[0] < 255) {
    *bytes = at + 1;
    return at[0];
  }
  *bytes = at + 3;
  return at[1] | (size_t{at[2]} << 8);
}

size_t TKeyCache::EntrySize(const uint8_t* at) {
  const uint8_t* bytes = nullptr;
  const size_t length = EntryLength(at, &bytes);
  return static_cast<size_t>(bytes - at) + length;
}

const uint8_t* TKeyCache::EntryAt(const TFieldCache& field, uint32_t where) const {
  // Place 0 stands for absent, so one is taken off; the high 16 bits pick the block and the low 16
  // the offset.
  const uint32_t place = where - 1;
  return field.Blocks[place >> 16].get() + (place & 0xFFFF);
}

bool TKeyCache::Find(int fieldNo, int32_t recordNo, TKeyValue& value) const {
  if (!enabled_ || fieldNo < 0 || static_cast<size_t>(fieldNo) >= fields_.size() || recordNo < 0) return false;
  const TFieldCache& field = fields_[static_cast<size_t>(fieldNo)];
  if (!field.Cached) return false;
  const auto r = static_cast<size_t>(recordNo);
  if (field.Text) {
    if (r >= field.Where.size() || field.Where[r] == 0) return false;
    const uint8_t* bytes = nullptr;
    const size_t length = EntryLength(EntryAt(field, field.Where[r]), &bytes);
    value = {bytes, length};
    return true;
  }
  // Bit r % 8 of byte r / 8 marks a stored fixed-size value; the slot of an unset bit holds old or
  // zero bytes.
  if (r / 8 >= field.Present.size() || !((field.Present[r / 8] >> (r % 8)) & 1)) return false;
  value = {field.Slots.data() + r * static_cast<size_t>(field.SlotSize), static_cast<size_t>(field.SlotSize)};
  return true;
}

void TKeyCache::Store(int fieldNo, int32_t recordNo, const TKeyValue& value) {
  if (!enabled_ || fieldNo < 0 || static_cast<size_t>(fieldNo) >= fields_.size() || recordNo < 0) return;
  TFieldCache& field = fields_[static_cast<size_t>(fieldNo)];
  if (!field.Cached) return;
  const auto r = static_cast<size_t>(recordNo);
  if (field.Text) {
    // The header is one byte below 255, else three. Drop example: 1.5 MiB of garbage over 40
    // blocks (2.5 MiB) drops the field; over 60 blocks (3.75 MiB) it stays.
    const size_t header = value.Size < 255 ? 1 : 3;
    const size_t entry = header + value.Size;
    // Texts too long for a block stay uncached (searches read them from the file).
    if (value.Size > 0xFFFF || entry > kArenaBlock) return;
    // A cache that would run out of block numbers, or that is mostly garbage, starts over.
    if (field.Blocks.size() >= 0xFFFF ||
        (field.Garbage > (1u << 20) && field.Garbage * 2 > field.Blocks.size() * kArenaBlock))
      DropField(field);
    GrowTo(field.Where, r + 1);
    // A replaced text stays in its block and only counts as garbage.
    if (field.Where[r] != 0) field.Garbage += EntrySize(EntryAt(field, field.Where[r]));
    // An entry never crosses a block: one that does not fit opens a new block and leaves the rest
    // of the old one unused.
    if (field.LastBlockUsed + entry > kArenaBlock) {
      field.Blocks.push_back(std::make_unique<uint8_t[]>(kArenaBlock));
      field.LastBlockUsed = 0;
    }
    const size_t block = field.Blocks.size() - 1, offset = field.LastBlockUsed;
    uint8_t* at = field.Blocks[block].get() + offset;
    if (header == 1) {
      at[0] = static_cast<uint8_t>(value.Size);
    } else {
      at[0] = 255;
      at[1] = static_cast<uint8_t>(value.Size);
      at[2] = static_cast<uint8_t>(value.Size >> 8);
    }
    if (value.Size > 0) std::memcpy(at + header, value.Data, value.Size);
    field.LastBlockUsed += entry;
    // The drop above keeps block numbers below 0xFFFF, so the packed place plus one fits in 32
    // bits and is never 0.
    field.Where[r] = static_cast<uint32_t>((block << 16) | offset) + 1;
    return;
  }
  // A fixed-size value of the wrong length is not cached.
  if (value.Size != static_cast<size_t>(field.SlotSize)) return;
  const size_t slot = static_cast<size_t>(field.SlotSize);
  GrowTo(field.Slots, (r + 1) * slot);
  GrowTo(field.Present, r / 8 + 1);
  std::memcpy(field.Slots.data() + r * slot, value.Data, slot);
  field.Present[r / 8] = static_cast<uint8_t>(field.Present[r / 8] | (1u << (r % 8)));
}

void TKeyCache::Forget(int32_t recordNo) {
  if (recordNo < 0) return;
  const auto r = static_cast<size_t>(recordNo);
  for (TFieldCache& field : fields_) {
    if (field.Text) {
      if (r < field.Where.size() && field.Where[r] != 0) {
        field.Garbage += EntrySize(EntryAt(field, field.Where[r]));
        field.Where[r] = 0;
      }
    } else if (r / 8 < field.Present.size()) {
      // Only the presence bit is cleared; the slot bytes stay until they are overwritten.
      field.Present[r / 8] = static_cast<uint8_t>(field.Present[r / 8] & ~(1u << (r % 8)));
    }
  }
}

// Counts capacity rather than use, and whole arena blocks including their unused tails and
// garbage.
int64_t TKeyCache::MemoryUsage() const {
  int64_t bytes = 0;
  for (const TFieldCache& field : fields_)
    bytes += static_cast<int64_t>(field.Slots.capacity() + field.Present.capacity() +
                                  field.Where.capacity() * sizeof(uint32_t) + field.Blocks.size() * kArenaBlock +
                                  field.Blocks.capacity() * sizeof(field.Blocks[0]));
  return bytes;
}

}  // namespace davuzi
