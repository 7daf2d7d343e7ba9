#include "engine/access/Field.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/access/DataSet.h"
#include "engine/process/DatabaseError.h"
#include "engine/process/SameName.h"
#include "engine/storage/DateValue.h"
#include "engine/storage/FieldValue.h"
#include "engine/storage/ValueCompare.h"

namespace davuzi {

namespace {

// Only spaces and tabs are removed, so other blanks stay: "12\n" still fails ParseInteger.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// from_chars accepts no '+', so one leading '+' is dropped first. The whole trimmed text must be
// consumed: " +42 " gives 42, while "12abc" fails because parsing stops at 'a'. Empty text and
// values beyond int64 (result_out_of_range) also fail.
bool ParseInteger(std::string_view text, int64_t& value) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Like ParseInteger, but a result that is not finite also fails, so "inf", "nan" and overflowing
// text such as "1e999" are all refused.
bool ParseFloat(std::string_view text, double& value) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Only the words matched by SameName against "True" and "False" are accepted; anything else
// returns false and leaves `value` untouched.
bool ParseBoolean(std::string_view text, bool& value) {
  text = Trim(text);
  if (SameName(text, "True")) value = true;
  else if (SameName(text, "False")) value = false;
  else return false;
  return true;
}

// Formats a double the same way a stored ftFloat value is shown; used both for error messages and
// for storing floats as text.
std::string FloatText(double value) { return ValueText(ftFloat, &value, sizeof value); }

}  // namespace

// ---------------------------------------------------------------- definitions

TFieldDef& TFieldDefs::Add(const std::string& name, int dataType, int32_t size, bool required) {
  // Uses IndexOf, so duplicates are judged by the same SameName matching as lookups; the error is
  // raised before the push, so the list is left unchanged.
  if (IndexOf(name) >= 0) DatabaseErrorFmt("Duplicate field name '%s'", {name});
  items_.push_back(TFieldDef{name, dataType, size, required});
  // The reference points into the vector and is valid only until the next Add, since push_back may
  // reallocate.
  return items_.back();
}

// Linear scan returning the first match, or -1 when there is none.
int TFieldDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameName(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

std::unique_ptr<TField> CreateField(const std::string& fieldName, int dataType, int32_t size, TFieldKind kind) {
  // String types are tested before the switch; memo types are matched by their cases before the
  // IsBlobType test in default, and any other type raises.
  if (IsStringType(dataType)) return std::make_unique<TStringField>(fieldName, size, kind, dataType);
  switch (dataType) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
      return std::make_unique<TIntegerField>(fieldName, kind, dataType);
    case ftLargeint: return std::make_unique<TLargeintField>(fieldName, kind);
    case ftFloat: return std::make_unique<TFloatField>(fieldName, kind);
    case ftCurrency: return std::make_unique<TCurrencyField>(fieldName, kind);
    case ftBoolean: return std::make_unique<TBooleanField>(fieldName, kind);
    case ftDate: case ftTime: case ftDateTime: return std::make_unique<TDateTimeField>(fieldName, kind, dataType);
    case ftMemo: case ftFmtMemo: return std::make_unique<TMemoField>(fieldName, kind, dataType);
    default:
      if (IsBlobType(dataType)) return std::make_unique<TBlobField>(fieldName, kind, dataType);
      DatabaseErrorFmt("Field '%s' has the unsupported type %d", {fieldName, std::to_string(dataType)});
  }
}

// ---------------------------------------------------------------- TField

TField::TField(std::string fieldName, int dataType, int32_t size, TFieldKind kind)
    : fieldName_(std::move(fieldName)), dataType_(dataType), size_(size), kind_(kind) {
  // Also sets dataSize_, which LoadValue and ClearedScratch size their buffers from.
  SetSize(size);
}

void TField::SetSize(int32_t size) {
  size_ = size;
  // Blob values are not stored in the record slot, so their size is 0; a negative SlotSize is
  // clamped to 0.
  dataSize_ = IsBlobType(dataType_) ? 0 : std::max(SlotSize(dataType_, size_), 0);
}

void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt("Cannot access field '%s' as type %s", {fieldName_, typeName});
}

void TField::RangeError(std::string_view value, std::string_view min, std::string_view max) const {
  DatabaseErrorFmt("%s is not a valid value for field '%s'. The allowed range is %s to %s", {value, fieldName_, min, max});
}

void TField::ConvertError(std::string_view pattern, std::string_view text) const {
  DatabaseErrorFmt(pattern, {text, fieldName_});
}

// Returns whether the field has a value; IsNull passes a null buffer only to ask that.
bool TField::GetData(void* buffer) {
  if (dataSet_ == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {fieldName_});
  return dataSet_->GetFieldData(this, buffer);
}

void TField::SetData(const void* buffer) {
  if (dataSet_ == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {fieldName_});
  dataSet_->SetFieldData(this, buffer);
}

// Prefers a pointer lent by the dataset. Otherwise it copies into scratch_, which is grown to at
// least max(DataSize, 8) bytes and never shrunk. value_ then points into scratch_, and the next
// ClearedScratch overwrites it. Returns false when the field is null.
bool TField::LoadValue() {
  if (dataSet_ == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {fieldName_});
  value_ = dataSet_->PeekFieldData(this);
  if (value_ != nullptr) return true;
  if (scratch_.size() < static_cast<size_t>(std::max(DataSize(), 8))) scratch_.assign(static_cast<size_t>(std::max(DataSize(), 8)), 0);
  value_ = scratch_.data();
  return GetData(scratch_.data());
}

// The writability check comes before the buffer is touched, so a refused write leaves the previous
// contents. Each setter must call this before filling the slot and StoreScratch after.
uint8_t* TField::ClearedScratch() {
  if (dataSet_ != nullptr) dataSet_->CheckFieldWritable(this);
  scratch_.assign(static_cast<size_t>(std::max(DataSize(), 8)), 0);
  return scratch_.data();
}

bool TField::IsNull() {
  // A blob is null only when there is no dataset or no record buffer; an empty blob is not null.
  if (IsBlobType(dataType_)) return dataSet_ == nullptr || !dataSet_->HasRecordBuffer();
  return !GetData(nullptr);
}

void TField::Clear() { SetData(nullptr); }

// Text holding only spaces and tabs sets the field to null and returns true, so the caller stores
// nothing more.
bool TField::ClearIfBlank(std::string_view text) {
  if (!Trim(text).empty()) return false;
  Clear();
  return true;
}

// The public readers: no value reads as empty, 0 or false; the class converts the rest.
std::string TField::AsString() { return GetAsString(); }
int64_t TField::AsLargeInt() { return GetAsLargeInt(); }
double TField::AsFloat() { return GetAsFloat(); }
bool TField::AsBoolean() { return GetAsBoolean(); }
double TField::AsDateTime() { return GetAsDateTime(); }
std::vector<uint8_t> TField::AsBytes() { return GetAsBytes(); }
// Null is checked here, so GetAsValue overrides never see a null field.
TValue TField::AsValue() { return IsNull() ? TValue() : GetAsValue(); }

// Reads through the 64-bit path and narrows: for example, 3000000000 raises with the range
// -2147483648 to 2147483647.
int32_t TField::AsInteger() {
  const int64_t value = GetAsLargeInt();
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    RangeError(std::to_string(value), std::to_string(std::numeric_limits<int32_t>::min()),
               std::to_string(std::numeric_limits<int32_t>::max()));
  return static_cast<int32_t>(value);
}

void TField::SetAsString(std::string_view value) { DoSetAsString(value); }
void TField::SetAsLargeInt(int64_t value) { DoSetAsLargeInt(value); }
void TField::SetAsFloat(double value) { DoSetAsFloat(value); }
void TField::SetAsBoolean(bool value) { DoSetAsBoolean(value); }
void TField::SetAsDateTime(double value) { DoSetAsDateTime(value); }
void TField::SetAsBytes(const std::vector<uint8_t>& value) { DoSetAsBytes(value); }

// The variant's alternative picks the public setter; an empty value clears the field, and a
// TDateTime passes its numeric Value.
void TField::SetAsValue(const TValue& value) {
  struct Visitor {
    TField& field;
    void operator()(std::monostate) { field.Clear(); }
    void operator()(int64_t v) { field.SetAsLargeInt(v); }
    void operator()(double v) { field.SetAsFloat(v); }
    void operator()(bool v) { field.SetAsBoolean(v); }
    void operator()(const std::string& v) { field.SetAsString(v); }
    void operator()(TDateTime v) { field.SetAsDateTime(v.Value); }
  };
  std::visit(Visitor{*this}, value);
}

// AccessError raises, so none of these base conversions returns normally.
std::string TField::GetAsString() { AccessError("String"); }
int64_t TField::GetAsLargeInt() { AccessError("Integer"); }
double TField::GetAsFloat() { AccessError("Float"); }
bool TField::GetAsBoolean() { AccessError("Boolean"); }
double TField::GetAsDateTime() { AccessError("DateTime"); }
std::vector<uint8_t> TField::GetAsBytes() { AccessError("Bytes"); }
TValue TField::GetAsValue() { return TValue(); }
void TField::DoSetAsString(std::string_view) { AccessError("String"); }
void TField::DoSetAsLargeInt(int64_t) { AccessError("Integer"); }
void TField::DoSetAsFloat(double) { AccessError("Float"); }
void TField::DoSetAsBoolean(bool) { AccessError("Boolean"); }
void TField::DoSetAsDateTime(double) { AccessError("DateTime"); }
void TField::DoSetAsBytes(const std::vector<uint8_t>&) { AccessError("Bytes"); }

// ---------------------------------------------------------------- TStringField

TStringField::TStringField(std::string fieldName, int32_t size, TFieldKind kind, int dataType)
    : TField(std::move(fieldName), dataType, size, kind) {}

// Null reads as empty text; at most DataSize bytes of the slot are read.
std::string TStringField::GetAsString() {
  if (!LoadValue()) return {};
  return std::string(ReadTextValue(Value(), static_cast<size_t>(DataSize())));
}

// Blank or null text reads as 0 rather than raising; "12x" raises the conversion error.
int64_t TStringField::GetAsLargeInt() {
  const std::string text = GetAsString();
  int64_t value = 0;
  if (!Trim(text).empty() && !ParseInteger(text, value)) ConvertError("'%s' is not a valid integer value for field '%s'", text);
  return value;
}

double TStringField::GetAsFloat() {
  const std::string text = GetAsString();
  double value = 0;
  if (!Trim(text).empty() && !ParseFloat(text, value)) ConvertError("'%s' is not a valid floating point value for field '%s'", text);
  return value;
}

bool TStringField::GetAsBoolean() {
  const std::string text = GetAsString();
  bool value = false;
  if (!Trim(text).empty() && !ParseBoolean(text, value)) ConvertError("'%s' is not a valid boolean value for field '%s'", text);
  return value;
}

// Blank text gives 0. Otherwise the text must be an ISO date-time, parsed to milliseconds and
// converted to the framework's date-time value.
double TStringField::GetAsDateTime() {
  const std::string text = GetAsString();
  double dateTimeMs = 0;
  if (Trim(text).empty()) return 0;
  if (!TryParseIsoDateTime(text, dateTimeMs)) ConvertError("'%s' is not a valid date and time for field '%s'", text);
  return DateTimeToTDateTime(dateTimeMs);
}

void TStringField::DoSetAsString(std::string_view value) {
  uint8_t* slot = ClearedScratch();
  StoreTextValue(slot, static_cast<size_t>(DataSize()), value);
  StoreScratch();
}

// Numbers and booleans are stored as their text; "True" and "False" are exactly what ParseBoolean
// reads back.
void TStringField::DoSetAsLargeInt(int64_t value) { DoSetAsString(std::to_string(value)); }
void TStringField::DoSetAsFloat(double value) { DoSetAsString(FloatText(value)); }
void TStringField::DoSetAsBoolean(bool value) { DoSetAsString(value ? "True" : "False"); }

// Values outside 0001-01-01 to 9999-12-31 raise; the rest are stored as ISO text.
void TStringField::DoSetAsDateTime(double value) {
  double dateTimeMs = 0;
  if (!TryTDateTimeToDateTime(value, dateTimeMs)) RangeError(FloatText(value), "0001-01-01", "9999-12-31");
  DoSetAsString(FormatIsoDateTime(dateTimeMs));
}

// ---------------------------------------------------------------- TIntegerField

TIntegerField::TIntegerField(std::string fieldName, TFieldKind kind, int dataType)
    : TField(std::move(fieldName), dataType, 0, kind) {}

// Null reads as "" and 0.
std::string TIntegerField::GetAsString() { return LoadValue() ? ValueText(DataType(), Value(), static_cast<size_t>(DataSize())) : ""; }
int64_t TIntegerField::GetAsLargeInt() { return LoadValue() ? ReadIntegerValue(DataType(), Value()) : 0; }
double TIntegerField::GetAsFloat() { return static_cast<double>(GetAsLargeInt()); }

// StoreIntegerValue fails when the value does not fit the column type; the message then quotes the
// type's limits from IntegerRange.
void TIntegerField::DoSetAsLargeInt(int64_t value) {
  uint8_t* slot = ClearedScratch();
  if (!StoreIntegerValue(DataType(), slot, value)) {
    int64_t min = 0, max = 0;
    IntegerRange(DataType(), min, max);
    RangeError(std::to_string(value), std::to_string(min), std::to_string(max));
  }
  StoreScratch();
}

void TIntegerField::DoSetAsFloat(double value) {
  int64_t min = 0, max = 0;
  IntegerRange(DataType(), min, max);
  // std::round rounds halves away from zero: 2.5 stores 3 and -2.5 stores -3.
  const double rounded = std::round(value);
  // Compared as doubles first: llround of a value beyond int64 is undefined.
  if (!std::isfinite(value) || rounded < static_cast<double>(min) || rounded > static_cast<double>(max))
    RangeError(FloatText(value), std::to_string(min), std::to_string(max));
  // Goes through DoSetAsLargeInt, so the slot is cleared and written in one place.
  DoSetAsLargeInt(static_cast<int64_t>(rounded));
}

// Blank text clears the field; other text must be a whole integer, so "1.5" raises.
void TIntegerField::DoSetAsString(std::string_view value) {
  if (ClearIfBlank(value)) return;
  int64_t number = 0;
  if (!ParseInteger(value, number)) ConvertError("'%s' is not a valid integer value for field '%s'", value);
  DoSetAsLargeInt(number);
}

// ---------------------------------------------------------------- TFloatField

TFloatField::TFloatField(std::string fieldName, TFieldKind kind, int dataType)
    : TField(std::move(fieldName), dataType, 0, kind) {}

std::string TFloatField::GetAsString() { return LoadValue() ? ValueText(DataType(), Value(), static_cast<size_t>(DataSize())) : ""; }
double TFloatField::GetAsFloat() { return LoadValue() ? ReadNumberValue(DataType(), Value()) : 0; }

// Null reads as 0.0 and so as 0. -2^63 is exactly int64's minimum and passes, while 2^63 and
// above, infinities and NaN raise.
int64_t TFloatField::GetAsLargeInt() {
  const double value = std::round(GetAsFloat());
  // 2^63 as a double: the first value beyond int64.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(value) || value < -kLimit || value >= kLimit)
    RangeError(FloatText(value), std::to_string(std::numeric_limits<int64_t>::min()),
               std::to_string(std::numeric_limits<int64_t>::max()));
  return static_cast<int64_t>(value);
}

// Non-finite values are refused, so the slot only ever holds finite doubles.
void TFloatField::DoSetAsFloat(double value) {
  if (!std::isfinite(value)) RangeError(FloatText(value), "-1.79769313486232e+308", "1.79769313486232e+308");
  StoreSlot(ClearedScratch(), value);
  StoreScratch();
}

// Integers above 2^53 lose precision as doubles: 9007199254740993 is stored as 9007199254740992.
void TFloatField::DoSetAsLargeInt(int64_t value) { DoSetAsFloat(static_cast<double>(value)); }

void TFloatField::DoSetAsString(std::string_view value) {
  if (ClearIfBlank(value)) return;
  double number = 0;
  if (!ParseFloat(value, number)) ConvertError("'%s' is not a valid floating point value for field '%s'", value);
  DoSetAsFloat(number);
}

// ---------------------------------------------------------------- TBooleanField

TBooleanField::TBooleanField(std::string fieldName, TFieldKind kind) : TField(std::move(fieldName), ftBoolean, 0, kind) {}

std::string TBooleanField::GetAsString() { return LoadValue() ? ValueText(ftBoolean, Value(), static_cast<size_t>(DataSize())) : ""; }
// Null reads as false.
bool TBooleanField::GetAsBoolean() { return LoadValue() && ReadBooleanValue(Value()); }

void TBooleanField::DoSetAsBoolean(bool value) {
  StoreBooleanValue(ClearedScratch(), value);
  StoreScratch();
}

// Blank text clears the field; any other text must be one of the two words ParseBoolean accepts.
void TBooleanField::DoSetAsString(std::string_view value) {
  if (ClearIfBlank(value)) return;
  bool flag = false;
  if (!ParseBoolean(value, flag)) ConvertError("'%s' is not a valid boolean value for field '%s'", value);
  DoSetAsBoolean(flag);
}

// ---------------------------------------------------------------- TDateTimeField

TDateTimeField::TDateTimeField(std::string fieldName, TFieldKind kind, int dataType)
    : TField(std::move(fieldName), dataType, 0, kind) {}

std::string TDateTimeField::GetAsString() { return LoadValue() ? ValueText(DataType(), Value(), static_cast<size_t>(DataSize())) : ""; }

// Null reads as 0. A time-only value is shifted by kDateDelta days so it lands on day 0 of the
// framework's count.
double TDateTimeField::GetAsDateTime() {
  if (!LoadValue()) return 0;
  double dateTimeMs = ReadTemporalMs(DataType(), Value());
  // A time of day stands on day 0 of the framework's count, not of the stored one.
  if (DataType() == ftTime) dateTimeMs += static_cast<double>(kDateDelta) * kMsPerDay;
  return DateTimeToTDateTime(dateTimeMs);
}

// Ranges outside 0001-01-01 to 9999-12-31 raise before the scratch is cleared. ftDate keeps only
// the day number, dropping the time of day, and ftTime keeps only the milliseconds, dropping the
// date.
void TDateTimeField::StoreDateTimeMs(double dateTimeMs) {
  int32_t dayNumber = 0, msOfDay = 0;
  if (!SplitDateTime(dateTimeMs, dayNumber, msOfDay)) RangeError(FloatText(dateTimeMs), "0001-01-01", "9999-12-31");
  uint8_t* slot = ClearedScratch();
  switch (DataType()) {
    case ftDate: StoreSlot<int32_t>(slot, dayNumber); break;
    case ftTime: StoreSlot<int32_t>(slot, msOfDay); break;
    default: StoreSlot<double>(slot, JoinDateTime(dayNumber, msOfDay)); break;
  }
  StoreScratch();
}

void TDateTimeField::DoSetAsDateTime(double value) {
  double dateTimeMs = 0;
  if (!TryTDateTimeToDateTime(value, dateTimeMs)) RangeError(FloatText(value), "0001-01-01", "9999-12-31");
  StoreDateTimeMs(dateTimeMs);
}

void TDateTimeField::DoSetAsString(std::string_view value) {
  if (ClearIfBlank(value)) return;
  TIsoTemporal parsed;
  // A date column needs a date part, and a time column needs a time without a date. A date-time
  // column takes either, so text with only a time fails for ftDate and text with both parts fails
  // for ftTime.
  const bool ok = TryParseIsoTemporal(value, parsed) && (DataType() != ftDate || parsed.HasDate) &&
                  (DataType() != ftTime || (parsed.HasTime && !parsed.HasDate));
  if (!ok) {
    const char* pattern = DataType() == ftDate   ? "'%s' is not a valid date for field '%s'"
                          : DataType() == ftTime ? "'%s' is not a valid time for field '%s'"
                                                 : "'%s' is not a valid date and time for field '%s'";
    ConvertError(pattern, value);
  }
  StoreDateTimeMs(JoinDateTime(parsed.DayNumber, parsed.MsOfDay));
}

// ---------------------------------------------------------------- TBlobField

TBlobField::TBlobField(std::string fieldName, TFieldKind kind, int dataType)
    : TField(std::move(fieldName), dataType, 0, kind) {}

// Lent bytes are copied when the dataset has them. Otherwise the whole stream is read from
// position 0, and a short read raises.
std::vector<uint8_t> TBlobField::GetAsBytes() {
  if (DataSet() == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {FieldName()});
  std::span<const uint8_t> lent;
  if (DataSet()->PeekBlobData(this, lent)) return {lent.begin(), lent.end()};
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(stream->Size()));
  stream->SetPosition(0);
  if (!stream->ReadExact(bytes.data(), static_cast<int64_t>(bytes.size())))
    DatabaseErrorFmt("Field '%s': blob value could not be read", {FieldName()});
  return bytes;
}

std::string TBlobField::GetAsString() {
  std::span<const uint8_t> lent;
  // Tries the lent bytes directly; without a dataset it falls through to GetAsBytes, which raises.
  // The bytes are copied unchanged into the string.
  if (DataSet() != nullptr && DataSet()->PeekBlobData(this, lent)) return {lent.begin(), lent.end()};
  const std::vector<uint8_t> bytes = GetAsBytes();
  return std::string(bytes.begin(), bytes.end());
}

void TBlobField::DoSetAsBytes(const std::vector<uint8_t>& value) {
  if (DataSet() == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {FieldName()});
  // The value is written through a write-mode blob stream rather than the record slot.
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
  stream->Write(value.data(), static_cast<int64_t>(value.size()));
}

void TBlobField::DoSetAsString(std::string_view value) {
  // The text's bytes are stored unchanged, with no encoding applied.
  DoSetAsBytes(std::vector<uint8_t>(value.begin(), value.end()));
}

}  // namespace davuzi
