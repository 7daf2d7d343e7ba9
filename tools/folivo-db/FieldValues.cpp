/*
 * Converts between a field buffer item and its JSON value in both directions. Each direction tests
 * blob, string and integer types before falling to a switch on the remaining types. FieldToJson
 * reads what ReadRecord left in an item. JsonToField writes a value back and raises EJsonError
 * through Refuse for any value it cannot store. ParseRecord and FillBuffers build a whole record's
 * buffers from one JSON object, rejecting unknown or repeated field names. The three special float
 * strings are shared by output and input, so a dumped float reads back as the same value.
 */
#include "tools/folivo-db/FieldValues.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/process/DatabaseError.h"
#include "engine/storage/DateValue.h"
#include "engine/storage/FieldType.h"
#include "engine/storage/FieldValue.h"
#include "engine/storage/ValueCompare.h"

namespace folivo::db {

namespace {

using davuzi::TFieldBufferItem;
using davuzi::TFieldDescriptor;

constexpr const char* kNaN = "NaN";
constexpr const char* kInfinity = "Infinity";
constexpr const char* kMinusInfinity = "-Infinity";

// Always throws; the message is prefixed with the field's name, e.g. "Field 'age': expected true
// or false".
[[noreturn]] void Refuse(const TFieldDescriptor& field, const std::string& what) {
  throw EJsonError(davuzi::FormatText("Field '%s': %s", {field.Name, what}));
}

// Only these blob types are shown as text when their bytes are valid UTF-8. Every other blob type
// is always shown as base64.
bool IsMemoType(int type) { return type == davuzi::ftMemo || type == davuzi::ftFmtMemo || type == davuzi::ftOraClob; }

// Copies exactly Size() bytes from the stream's memory, so embedded NULs are kept.
std::string BlobBytes(TFieldBufferItem& item) {
  davuzi::TOptimBlobStream& stream = *item.BlobStream();
  const int64_t size = stream.Size();
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(size));
}

// Bytes that are not valid UTF-8 fall back to {"base64": ...}, so nothing is lost or mangled in
// the JSON.
TJsonValue TextValue(std::string bytes) {
  if (IsValidUtf8(bytes)) return TJsonValue::String(std::move(bytes));
  return TJsonValue::Base64Object(bytes);
}

// Kept as decimal text, so every int64 is exact, even values beyond a double's 53-bit precision.
TJsonValue IntegerValue(int64_t value) { return TJsonValue::Number(std::to_string(value)); }

// JSON has no number for NaN or infinities, so these become the shared strings. std::to_chars
// writes the shortest text that reads back to the same double, e.g. 0.1 becomes "0.1".
TJsonValue RealValue(double value) {
  if (std::isnan(value)) return TJsonValue::String(kNaN);
  if (std::isinf(value)) return TJsonValue::String(value > 0 ? kInfinity : kMinusInfinity);
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return TJsonValue::Number(std::string(text, result.ptr));
}

std::string TimeText(int32_t msOfDay) {
  int hour, minute, second, millisecond;
  davuzi::DecodeTimeOfDay(msOfDay, hour, minute, second, millisecond);
  char text[32];
  // Fixed widths keep the form hh:mm:ss.zzz: hour 9, minute 5, second 3 and millisecond 7 become
  // "09:05:03.007".
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", hour, minute, second, millisecond);
  return text;
}

TJsonValue DateTimeValue(double dateTimeMs) {
  int32_t dayNumber, msOfDay;
  // Only a value the text gives back exactly is shown as text.
  if (davuzi::SplitDateTime(dateTimeMs, dayNumber, msOfDay) && dayNumber >= 1 &&
      davuzi::JoinDateTime(dayNumber, msOfDay) == dateTimeMs)
    return TJsonValue::String(davuzi::FormatIsoDate(dayNumber) + 'T' + TimeText(msOfDay));
  // Reached when the split fails, the day is below 1, or joining does not give back the value
  // (e.g. a fraction of a millisecond). The raw milliseconds are then shown as a number.
  return RealValue(dateTimeMs);
}

// from_chars must consume the whole text, fit in int64 and land in [min, max]. "1.5" stops at '.'
// and "1e3" at 'e', so both are refused, as is "256" against 0..255. Any non-number kind is
// refused too.
int64_t WholeNumber(const TFieldDescriptor& field, const TJsonValue& value, int64_t min, int64_t max) {
  int64_t number = 0;
  bool ok = value.Kind == TJsonValue::jkNumber;
  if (ok) {
    const char* end = value.Text.data() + value.Text.size();
    const auto result = std::from_chars(value.Text.data(), end, number);
    ok = result.ec == std::errc{} && result.ptr == end && number >= min && number <= max;
  }
  if (!ok)
    Refuse(field, "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  return number;
}

// A number, or one of the three names for values JSON has no number for.
bool TryRealNumber(const TJsonValue& value, double& number) {
  if (value.Kind == TJsonValue::jkString) {
    if (value.Text == kNaN) number = std::numeric_limits<double>::quiet_NaN();
    else if (value.Text == kInfinity) number = std::numeric_limits<double>::infinity();
    else if (value.Text == kMinusInfinity) number = -std::numeric_limits<double>::infinity();
    else return false;
    return true;
  }
  if (value.Kind != TJsonValue::jkNumber) return false;
  const char* end = value.Text.data() + value.Text.size();
  const auto result = std::from_chars(value.Text.data(), end, number);
  // A number beyond a double's range sets result_out_of_range, so "1e999" is refused rather than
  // becoming infinity.
  return result.ec == std::errc{} && result.ptr == end;
}

double RealNumber(const TJsonValue& value, const TFieldDescriptor& field) {
  double number = 0;
  if (!TryRealNumber(value, number))
    Refuse(field, "expected a number within the range of a double, \"NaN\", \"Infinity\" or \"-Infinity\"");
  return number;
}

// The bytes of a text or blob value: a JSON string, or {"base64": ...}.
std::string ValueBytes(const TFieldDescriptor& field, const TJsonValue& value) {
  // A plain string is used as its bytes directly. The object form must have exactly one member,
  // "base64", holding a string.
  if (value.Kind == TJsonValue::jkString) return value.Text;
  const TJsonValue* encoded = value.Find("base64");
  std::string bytes;
  if (value.Kind != TJsonValue::jkObject || value.Members.size() != 1 || encoded == nullptr ||
      encoded->Kind != TJsonValue::jkString)
    Refuse(field, "expected a string or {\"base64\": \"...\"}");
  if (!Base64Decode(encoded->Text, bytes)) Refuse(field, "invalid base64 data");
  return bytes;
}

void StoreText(const TFieldDescriptor& field, const TJsonValue& value, TFieldBufferItem& item) {
  const std::string bytes = ValueBytes(field, value);
  // NUL is refused because the field's stored text could not hold it.
  if (bytes.find('\0') != std::string::npos) Refuse(field, "a text field cannot hold a NUL character");
  // The size is compared in bytes, not characters: with DataSize 5, "héllo" is 6 bytes and is
  // refused.
  if (bytes.size() > static_cast<size_t>(field.DataSize))
    Refuse(field, "the text has " + std::to_string(bytes.size()) + " bytes; the field holds at most " +
                      std::to_string(field.DataSize));
  item.SetText(bytes);
}

// A date or a time: its ISO text, or the stored number itself.
void StoreDayOrTime(const TFieldDescriptor& field, const TJsonValue& value, TFieldBufferItem& item,
                    bool (*parse)(std::string_view, int32_t&), const char* expected) {
  // A string goes through the given parser. Any other kind must be a whole number in int32 range
  // and is stored as it is.
  int32_t stored = 0;
  if (value.Kind == TJsonValue::jkString) {
    if (!parse(value.Text, stored)) Refuse(field, expected);
  } else {
    stored = static_cast<int32_t>(WholeNumber(field, value, INT32_MIN, INT32_MAX));
  }
  item.Put(stored);
}

void StoreDateTime(const TFieldDescriptor& field, const TJsonValue& value, TFieldBufferItem& item) {
  double dateTimeMs = 0;
  // Numbers and the three special strings are tried first; only a string that is none of them is
  // parsed as ISO text.
  if (!TryRealNumber(value, dateTimeMs) &&
      (value.Kind != TJsonValue::jkString || !davuzi::TryParseIsoDateTime(value.Text, dateTimeMs)))
    Refuse(field, "expected a date-time yyyy-mm-ddThh:mm:ss.zzz or milliseconds");
  item.Put(dateTimeMs);
}

}  // namespace

// The blob, string and integer tests come before the switch. A type none of them covers yields a
// default-constructed TJsonValue.
TJsonValue FieldToJson(const TFieldDescriptor& field, TFieldBufferItem& item) {
  const int type = field.FieldType;
  if (davuzi::IsBlobType(type)) {
    std::string bytes = BlobBytes(item);
    return IsMemoType(type) ? TextValue(std::move(bytes)) : TJsonValue::Base64Object(bytes);
  }
  if (davuzi::IsStringType(type)) return TextValue(std::string(item.Text()));
  if (davuzi::IsIntegerType(type)) return IntegerValue(item.Integer());
  switch (type) {
    case davuzi::ftBoolean: return TJsonValue::Boolean(item.Boolean());
    case davuzi::ftFloat:
    case davuzi::ftCurrency: return RealValue(item.Number());
    case davuzi::ftDate: {
      const auto dayNumber = item.Get<int32_t>();
      // Day numbers below 1 have no ISO form here, so they are shown as a plain number.
      return dayNumber >= 1 ? TJsonValue::String(davuzi::FormatIsoDate(dayNumber)) : IntegerValue(dayNumber);
    }
    case davuzi::ftTime: {
      const auto msOfDay = item.Get<int32_t>();
      // Only values within one day, [0, kMsPerDay), are shown as hh:mm:ss.zzz; anything else stays
      // a number.
      return msOfDay >= 0 && msOfDay < davuzi::kMsPerDay ? TJsonValue::String(TimeText(msOfDay))
                                                          : IntegerValue(msOfDay);
    }
    case davuzi::ftDateTime: return DateTimeValue(item.Get<double>());
    default: return TJsonValue{};
  }
}

// Blobs are written into their stream, and null stores zero bytes. The stream is emptied before
// writing so a shorter value leaves no tail behind, then rewound so whatever reads it next starts
// at byte 0.
void JsonToField(const TFieldDescriptor& field, const TJsonValue& value, TFieldBufferItem& item) {
  const int type = field.FieldType;
  if (davuzi::IsBlobType(type)) {
    davuzi::TOptimBlobStream& stream = *item.BlobStream();
    const std::string bytes = value.Kind == TJsonValue::jkNull ? std::string() : ValueBytes(field, value);
    stream.SetSize(0);
    stream.SetPosition(0);
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    return;
  }
  // Clears the item before the null test, so null leaves the cleared, zero or empty value.
  item.ClearValue();
  if (value.Kind == TJsonValue::jkNull) return;
  if (davuzi::IsStringType(type)) {
    StoreText(field, value, item);
    return;
  }
  int64_t min = 0, max = 0;
  // IntegerRange gives the bounds of the integer types, so one check covers every width and
  // signedness.
  if (davuzi::IntegerRange(type, min, max)) {
    item.SetInteger(WholeNumber(field, value, min, max));
    return;
  }
  switch (type) {
    case davuzi::ftBoolean:
      if (value.Kind != TJsonValue::jkBool) Refuse(field, "expected true or false");
      item.SetBoolean(value.Bool);
      break;
    case davuzi::ftFloat:
    case davuzi::ftCurrency: item.Put(RealNumber(value, field)); break;
    case davuzi::ftDate:
      StoreDayOrTime(field, value, item, davuzi::TryParseIsoDate, "expected a date yyyy-mm-dd or a day number");
      break;
    case davuzi::ftTime:
      StoreDayOrTime(field, value, item, davuzi::TryParseIsoTime, "expected a time hh:mm:ss.zzz or milliseconds");
      break;
    case davuzi::ftDateTime: StoreDateTime(field, value, item); break;
    // Reached only by types none of the branches above handle.
    default: Refuse(field, "values of this field type cannot be given");
  }
}

TJsonValue ParseRecord(std::string_view text) {
  TJsonValue record = ParseJson(text);
  // Valid JSON that is not an object, such as an array or a number, is refused here.
  if (record.Kind != TJsonValue::jkObject) throw EJsonError("The record must be a JSON object of field values");
  return record;
}

// `buffers` is replaced with fresh ones, so values from an earlier record never carry over. Field
// names are matched through FieldIndexOf.
void FillBuffers(const TJsonValue& record, davuzi::TTinyTableIO& table, davuzi::TFieldBuffers& buffers,
                 bool onlyNamed) {
  const davuzi::TTableHeader& header = table.TableHeader();
  buffers = davuzi::MakeRecordBuffers(table);
  std::vector<bool> named(header.Fields.size(), false);
  for (const auto& [name, value] : record.Members) {
    const int fieldNo = header.FieldIndexOf(name);
    // An unknown name raises the engine's error, not EJsonError, so its message matches the other
    // commands'.
    if (fieldNo < 0) throw davuzi::EDatabaseError(davuzi::FormatText("Field '%s' not found", {name}));
    // Field names ignore ASCII case, so "id" and "ID" would name one field twice.
    if (named[static_cast<size_t>(fieldNo)])
      throw EJsonError(davuzi::FormatText("Field '%s' is given twice", {header.Fields[static_cast<size_t>(fieldNo)].Name}));
    named[static_cast<size_t>(fieldNo)] = true;
    JsonToField(header.Fields[static_cast<size_t>(fieldNo)], value, buffers.Items(fieldNo));
  }
  // Only with `onlyNamed` are unnamed items made inactive. Otherwise every item stays active, and
  // the unnamed ones keep MakeRecordBuffers' initial values.
  if (onlyNamed)
    for (int f = 0; f < buffers.Count(); ++f) buffers.Items(f).SetActive(named[static_cast<size_t>(f)]);
}

}  // namespace folivo::db
