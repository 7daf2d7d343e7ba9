// An in-memory record for filter tests, fuzzing and benchmarks: fields laid out as the
// slots of a record block, blob fields held as texts beside it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/access/FilterParser.h"
#include "engine/process/SameName.h"
#include "engine/storage/DateValue.h"
#include "engine/storage/FieldValue.h"

namespace davuzi::test {

class TFilterTestRecord : public IFilterRecordSource {
 public:
  // Adds a field; `size` is the declared size of a string-class field. Returns its index.
  int AddField(const std::string& name, TFieldType type, int32_t size = 0) {
    Field field{name, type, size, static_cast<int32_t>(record_.size()), {}};
    const int32_t slot = SlotSize(type, size);
    record_.resize(record_.size() + static_cast<size_t>(slot > 0 ? slot : 8), '\0');
    fields_.push_back(field);
    return static_cast<int>(fields_.size()) - 1;
  }

  template <typename T>
  void Set(const std::string& name, T value) {
    StoreSlot(record_.data() + fields_[static_cast<size_t>(IndexOf(name))].Offset, value);
  }
  void SetBoolean(const std::string& name, bool value) {
    StoreBooleanValue(record_.data() + fields_[static_cast<size_t>(IndexOf(name))].Offset, value);
  }
  // A string field gets its text cut to the declared size on a character boundary and
  // NUL-padded; a blob its text.
  void SetText(const std::string& name, const std::string& text) {
    Field& field = fields_[static_cast<size_t>(IndexOf(name))];
    if (IsBlobType(field.Type)) {
      field.Blob = text;
      return;
    }
    StoreTextValue(record_.data() + field.Offset, static_cast<size_t>(field.Size) + 1, text);
  }

  // Without a current record every field reads as zero.
  void SetHasRecord(bool has) { hasRecord_ = has; }
  int BlobReads() const { return blobReads_; }
  int FieldReads() const { return fieldReads_; }
  std::vector<char>& RecordBuffer() { return record_; }

  bool FindFilterField(std::string_view name, TFilterFieldInfo& info) override {
    for (size_t i = 0; i < fields_.size(); ++i) {
      const Field& field = fields_[i];
      if (SameName(field.Name, name)) {
        info.DataType = field.Type;
        info.Index = static_cast<int>(i);
        info.IsBlob = IsBlobType(field.Type);
        info.DataSize = field.Size;
        return true;
      }
    }
    return false;
  }
  const void* FilterFieldData(int index) override {
    ++fieldReads_;
    if (!hasRecord_) return nullptr;
    return record_.data() + fields_[static_cast<size_t>(index)].Offset;
  }
  void FilterBlobText(int index, std::string& text) override {
    ++blobReads_;
    text = hasRecord_ ? fields_[static_cast<size_t>(index)].Blob : std::string();
  }

 private:
  struct Field {
    std::string Name;
    TFieldType Type;
    int32_t Size;
    int32_t Offset;
    std::string Blob;
  };

  int IndexOf(const std::string& name) {
    TFilterFieldInfo info;
    return FindFilterField(name, info) ? info.Index : throw std::out_of_range(name);
  }

  std::vector<Field> fields_;
  std::vector<char> record_;
  bool hasRecord_ = true;
  int blobReads_ = 0;
  int fieldReads_ = 0;
};

// A record with a field of every kind the evaluator knows:
//   Name 'Smith', [First Name] 'John', Code 'AB', Empty '', Wide 'wide', Age 42, Small -3,
//   Count 65535, Big 5,000,000,000, ID 7, Price 2.5, Amount 10.25, Active true,
//   Born 2024-03-15, Alarm 10:30:15.250, Stamp 2024-03-15 10:30:15.250, Note 'memo text'
//   (memo), Data 'bin' (blob), Odd (a BCD field the evaluator cannot read).
inline void FillSampleRecord(TFilterTestRecord& record) {
  record.AddField("Name", ftString, 30);
  record.AddField("First Name", ftString, 20);
  record.AddField("Code", ftFixedChar, 5);
  record.AddField("Empty", ftString, 10);
  record.AddField("Wide", ftWideString, 10);
  record.AddField("Age", ftInteger);
  record.AddField("Small", ftSmallint);
  record.AddField("Count", ftWord);
  record.AddField("Big", ftLargeint);
  record.AddField("ID", ftAutoInc);
  record.AddField("Price", ftFloat);
  record.AddField("Amount", ftCurrency);
  record.AddField("Active", ftBoolean);
  record.AddField("Born", ftDate);
  record.AddField("Alarm", ftTime);
  record.AddField("Stamp", ftDateTime);
  record.AddField("Note", ftMemo);
  record.AddField("Data", ftBlob);
  record.AddField("Odd", ftBCD);
  record.SetText("Name", "Smith");
  record.SetText("First Name", "John");
  record.SetText("Code", "AB");
  record.SetText("Wide", "wide");
  record.Set<int32_t>("Age", 42);
  record.Set<int16_t>("Small", -3);
  record.Set<uint16_t>("Count", 65535);
  record.Set<int64_t>("Big", 5'000'000'000);
  record.Set<int32_t>("ID", 7);
  record.Set<double>("Price", 2.5);
  record.Set<double>("Amount", 10.25);
  record.SetBoolean("Active", true);
  int32_t born = 0, alarm = 0;
  TryEncodeDayNumber(2024, 3, 15, born);
  TryEncodeTimeOfDay(10, 30, 15, 250, alarm);
  record.Set<int32_t>("Born", born);
  record.Set<int32_t>("Alarm", alarm);
  record.Set<double>("Stamp", JoinDateTime(born, alarm));
  record.SetText("Note", "memo text");
  record.SetText("Data", "bin");
}

}  // namespace davuzi::test
