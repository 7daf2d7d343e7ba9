// Field objects and field definitions of the dataset layer: typed views over one field of
// the dataset's current record buffer. A field never holds a value itself; reads and writes
// go through its dataset (TDataSet::GetFieldData / SetFieldData with bytes in the slot
// layout of engine/storage/FieldValue.h, blob values through TDataSet::CreateBlobStream).
//
// Conversions: every class reads and writes its own kind of value plus the text form
// (ValueText / ISO 8601); numbers convert among integer and float classes (floats are
// rounded, ranges checked); string fields parse their text on demand. Anything else raises
// "Cannot access field '%s' as type %s". Bad text and out-of-range values raise a message
// naming the value and the field.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/storage/FieldType.h"

namespace davuzi {

class TDataSet;

enum TFieldKind { fkData, fkCalculated };

// A date-time of the framework's kind: days since 1899-12-30, the fraction is the time of day.
struct TDateTime {
  double Value = 0;
  bool operator==(const TDateTime&) const = default;
};

// One value handed to AppendRecord / InsertRecord or taken from a field; monostate is null.
using TValue = std::variant<std::monostate, int64_t, double, bool, std::string, TDateTime>;

// ---- Field definitions ----
struct TFieldDef {
  std::string Name;
  int DataType = ftUnknown;
  int32_t Size = 0;  // declared size of a string field, else 0
  bool Required = false;
};

class TFieldDefs {
 public:
  // Raises "Duplicate field name '%s'" when a definition of that name exists.
  TFieldDef& Add(const std::string& name, int dataType, int32_t size = 0, bool required = false);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  // REQUIRES: 0 <= index < Count().
  const TFieldDef& Items(int index) const { return items_.at(static_cast<size_t>(index)); }
  // Position of the definition named `name` (ASCII case ignored), or -1.
  int IndexOf(std::string_view name) const;

 private:
  std::vector<TFieldDef> items_;
};

// Blob stream modes handed to TDataSet::CreateBlobStream.
enum TBlobStreamMode { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

// ---- Field objects ----
class TField {
 public:
  // A field not yet in a dataset; TDataSet::AddField takes it.
  TField(std::string fieldName, int dataType, int32_t size, TFieldKind kind);
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return fieldName_; }
  // 1-based position of a data field in the field definitions; 0 for a calculated field.
  int FieldNo() const { return fieldNo_; }
  int DataType() const { return dataType_; }
  int32_t Size() const { return size_; }
  TFieldKind FieldKind() const { return kind_; }
  bool Calculated() const { return kind_ == fkCalculated; }
  TDataSet* DataSet() const { return dataSet_; }
  // Position in the dataset's field list.
  int Index() const { return index_; }
  // Bytes of the value in slot layout; 0 for blob fields, whose value lives in a stream.
  int32_t DataSize() const { return dataSize_; }

  // A data field always has a value; a calculated field has one once it was assigned in
  // OnCalcFields. A dataset without a current record reports no value.
  bool IsNull();
  // Removes the value of a calculated field; a data field keeps its bytes.
  void Clear();

  // Empty / 0 / false when the field has no value.
  std::string AsString();
  int32_t AsInteger();
  int64_t AsLargeInt();
  double AsFloat();
  bool AsBoolean();
  double AsDateTime();
  std::vector<uint8_t> AsBytes();
  TValue AsValue();
  // REQUIRES (all setters): the dataset is in edit or insert mode (or computes calculated
  // fields, for a calculated field); else "Dataset not in edit or insert mode".
  void SetAsString(std::string_view value);
  void SetAsInteger(int32_t value) { SetAsLargeInt(value); }
  void SetAsLargeInt(int64_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsDateTime(double value);
  void SetAsBytes(const std::vector<uint8_t>& value);
  // Null clears the field.
  void SetAsValue(const TValue& value);

  // The slot bytes of the current value into `buffer` (DataSize() bytes); false when the
  // field has no value.
  bool GetData(void* buffer);
  // Puts slot bytes (null: no value) into the current record buffer.
  void SetData(const void* buffer);

 protected:
  // Overridden by each class for the conversions it supports; the base refuses.
  virtual std::string GetAsString();
  virtual int64_t GetAsLargeInt();
  virtual double GetAsFloat();
  virtual bool GetAsBoolean();
  virtual double GetAsDateTime();
  virtual std::vector<uint8_t> GetAsBytes();
  virtual TValue GetAsValue();
  virtual void DoSetAsString(std::string_view value);
  virtual void DoSetAsLargeInt(int64_t value);
  virtual void DoSetAsFloat(double value);
  virtual void DoSetAsBoolean(bool value);
  virtual void DoSetAsDateTime(double value);
  virtual void DoSetAsBytes(const std::vector<uint8_t>& value);

  // Blank text given to a non-text field means "no value": clears it and returns true.
  bool ClearIfBlank(std::string_view text);
  [[noreturn]] void AccessError(const char* typeName) const;
  [[noreturn]] void RangeError(std::string_view value, std::string_view min, std::string_view max) const;
  [[noreturn]] void ConvertError(std::string_view pattern, std::string_view text) const;
  // Finds the current value's slot bytes (lent by the dataset, else copied into the
  // scratch slot); false when there is none. Value() is valid until the dataset next moves
  // or changes.
  bool LoadValue();
  const uint8_t* Value() const { return value_; }
  // Writes the scratch slot back as the new value.
  void StoreScratch() { SetData(scratch_.data()); }
  // Zeroed scratch slot for building a new value.
  uint8_t* ClearedScratch();

 private:
  friend class TDataSet;

  std::string fieldName_;
  int dataType_;
  int32_t size_;
  // Bytes of the value in slot layout, kept in step with the type and size.
  int32_t dataSize_ = 0;
  TFieldKind kind_;
  TDataSet* dataSet_ = nullptr;
  int fieldNo_ = 0;
  int index_ = -1;
  // Offset of the null flag + value in a record buffer's calculated-fields area.
  int32_t calcOffset_ = 0;
  std::vector<uint8_t> scratch_;
  const uint8_t* value_ = nullptr;
  void SetSize(int32_t size);
};

// ftString, ftFixedChar, ftWideString, ftGuid: UTF-8 text of at most Size() bytes.
class TStringField : public TField {
 public:
  explicit TStringField(std::string fieldName, int32_t size = 20, TFieldKind kind = fkData, int dataType = ftString);

 protected:
  std::string GetAsString() override;
  int64_t GetAsLargeInt() override;
  double GetAsFloat() override;
  bool GetAsBoolean() override;
  double GetAsDateTime() override;
  TValue GetAsValue() override { return GetAsString(); }
  void DoSetAsString(std::string_view value) override;
  void DoSetAsLargeInt(int64_t value) override;
  void DoSetAsFloat(double value) override;
  void DoSetAsBoolean(bool value) override;
  void DoSetAsDateTime(double value) override;
};

// ftSmallint, ftInteger, ftWord, ftAutoInc, ftLargeint: exact integers in the type's range.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(std::string fieldName, TFieldKind kind = fkData, int dataType = ftInteger);

 protected:
  std::string GetAsString() override;
  int64_t GetAsLargeInt() override;
  double GetAsFloat() override;
  TValue GetAsValue() override { return GetAsLargeInt(); }
  void DoSetAsString(std::string_view value) override;
  void DoSetAsLargeInt(int64_t value) override;
  void DoSetAsFloat(double value) override;
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(std::string fieldName, TFieldKind kind = fkData)
      : TIntegerField(std::move(fieldName), kind, ftLargeint) {}
};

// ftFloat, ftCurrency: a double.
class TFloatField : public TField {
 public:
  explicit TFloatField(std::string fieldName, TFieldKind kind = fkData, int dataType = ftFloat);

 protected:
  std::string GetAsString() override;
  int64_t GetAsLargeInt() override;
  double GetAsFloat() override;
  TValue GetAsValue() override { return GetAsFloat(); }
  void DoSetAsString(std::string_view value) override;
  void DoSetAsLargeInt(int64_t value) override;
  void DoSetAsFloat(double value) override;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(std::string fieldName, TFieldKind kind = fkData)
      : TFloatField(std::move(fieldName), kind, ftCurrency) {}
};

// ftBoolean; its text is "True" / "False" (ASCII case ignored when parsed).
class TBooleanField : public TField {
 public:
  explicit TBooleanField(std::string fieldName, TFieldKind kind = fkData);

 protected:
  std::string GetAsString() override;
  bool GetAsBoolean() override;
  TValue GetAsValue() override { return GetAsBoolean(); }
  void DoSetAsString(std::string_view value) override;
  void DoSetAsBoolean(bool value) override;
};

// ftDate, ftTime, ftDateTime as the framework's date-time double; text in ISO 8601.
// A date drops the time of day, a time drops the date.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(std::string fieldName, TFieldKind kind = fkData, int dataType = ftDateTime);

 protected:
  std::string GetAsString() override;
  double GetAsFloat() override { return GetAsDateTime(); }
  double GetAsDateTime() override;
  TValue GetAsValue() override { return TDateTime{GetAsDateTime()}; }
  void DoSetAsString(std::string_view value) override;
  void DoSetAsFloat(double value) override { DoSetAsDateTime(value); }
  void DoSetAsDateTime(double value) override;
  // Stores a date-time double (day number x 86,400,000 + ms) in the type's slot form.
  void StoreDateTimeMs(double dateTimeMs);
};

// ftBlob, ftGraphic and the other binary blob codes: bytes through a blob stream.
class TBlobField : public TField {
 public:
  explicit TBlobField(std::string fieldName, TFieldKind kind = fkData, int dataType = ftBlob);

 protected:
  std::string GetAsString() override;
  std::vector<uint8_t> GetAsBytes() override;
  TValue GetAsValue() override { return GetAsString(); }
  void DoSetAsString(std::string_view value) override;
  void DoSetAsBytes(const std::vector<uint8_t>& value) override;
};

// ftMemo, ftFmtMemo: a blob whose bytes are text.
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(std::string fieldName, TFieldKind kind = fkData, int dataType = ftMemo)
      : TBlobField(std::move(fieldName), kind, dataType) {}
};

// The field class for a type: a default field made from a definition. Raises
// "Field '%s' has the unsupported type %d" for a code no class covers.
std::unique_ptr<TField> CreateField(const std::string& fieldName, int dataType, int32_t size,
                                    TFieldKind kind = fkData);

}  // namespace davuzi
