#include "engine/storage/TinyIndex.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/FieldType.h"
#include "engine/storage/ValueCompare.h"

namespace davuzi {

int CompareKeyField(const TKeyValue& newValue, const TKeyValue& stored, bool partial,
                    bool caseInsensitive, int fieldType) {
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
                      const std::vector<bool>& keyFields) {
  fields_.clear();
  fields_.resize(fieldTypes.size());
  for (size_t f = 0; f < fieldTypes.size(); ++f) {
    TFieldCache& field = fields_[f];
    // Blob keys are read whole from their areas and stay uncached.
    field.Cached = f < keyFields.size() && keyFields[f] && !IsBlobType(fieldTypes[f]) && slotSizes[f] > 0;
    field.Text = IsStringType(fieldTypes[f]);
    field.SlotSize = slotSizes[f];
  }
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
  field.Arena = {};
  field.Garbage = 0;
}

bool TKeyCache::Find(int fieldNo, int32_t recordNo, TKeyValue& value) const {
  if (!enabled_ || fieldNo < 0 || static_cast<size_t>(fieldNo) >= fields_.size() || recordNo < 0) return false;
  const TFieldCache& field = fields_[static_cast<size_t>(fieldNo)];
  if (!field.Cached) return false;
  const auto r = static_cast<size_t>(recordNo);
  if (field.Text) {
    if (r >= field.Where.size() || field.Where[r] == 0) return false;
    const size_t at = field.Where[r] - 1;
    uint32_t length;
    std::memcpy(&length, field.Arena.data() + at, sizeof length);
    value = {field.Arena.data() + at + sizeof length, length};
    return true;
  }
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
    // Offsets are 32-bit; an arena that would outgrow them, or that is mostly garbage, starts over.
    if (field.Arena.size() + value.Size + 8 > 0xFFFFFFF0u ||
        (field.Garbage > (1u << 20) && field.Garbage * 2 > field.Arena.size()))
      DropField(field);
    if (r >= field.Where.size()) field.Where.resize(std::max(r + 1, field.Where.size() * 2), 0);
    if (field.Where[r] != 0) {
      uint32_t old;
      std::memcpy(&old, field.Arena.data() + field.Where[r] - 1, sizeof old);
      field.Garbage += sizeof old + old;
    }
    const auto length = static_cast<uint32_t>(value.Size);
    field.Where[r] = static_cast<uint32_t>(field.Arena.size() + 1);
    field.Arena.append(reinterpret_cast<const char*>(&length), sizeof length);
    field.Arena.append(static_cast<const char*>(value.Data), value.Size);
    return;
  }
  if (value.Size != static_cast<size_t>(field.SlotSize)) return;
  const size_t slot = static_cast<size_t>(field.SlotSize);
  if ((r + 1) * slot > field.Slots.size()) field.Slots.resize(std::max((r + 1) * slot, field.Slots.size() * 2));
  if (r / 8 >= field.Present.size()) field.Present.resize(std::max(r / 8 + 1, field.Present.size() * 2), 0);
  std::memcpy(field.Slots.data() + r * slot, value.Data, slot);
  field.Present[r / 8] = static_cast<uint8_t>(field.Present[r / 8] | (1u << (r % 8)));
}

void TKeyCache::Forget(int32_t recordNo) {
  if (recordNo < 0) return;
  const auto r = static_cast<size_t>(recordNo);
  for (TFieldCache& field : fields_) {
    if (field.Text) {
      if (r < field.Where.size() && field.Where[r] != 0) {
        uint32_t old;
        std::memcpy(&old, field.Arena.data() + field.Where[r] - 1, sizeof old);
        field.Garbage += sizeof old + old;
        field.Where[r] = 0;
      }
    } else if (r / 8 < field.Present.size()) {
      field.Present[r / 8] = static_cast<uint8_t>(field.Present[r / 8] & ~(1u << (r % 8)));
    }
  }
}

int64_t TKeyCache::MemoryUsage() const {
  int64_t bytes = 0;
  for (const TFieldCache& field : fields_)
    bytes += static_cast<int64_t>(field.Slots.capacity() + field.Present.capacity() +
                                  field.Where.capacity() * sizeof(uint32_t) + field.Arena.capacity());
  return bytes;
}

}  // namespace davuzi
