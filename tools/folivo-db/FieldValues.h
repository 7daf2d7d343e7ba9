// Field values as the shell shows and takes them: the JSON form of every field type, to and
// from the field buffers through which the table layer reads and writes a record.
//   strings, memos    "text", or {"base64": ...} for bytes that are not UTF-8
//   blobs, graphics   {"base64": ...} (a plain string is taken as its UTF-8 bytes)
//   integers, floats  numbers; floats also "NaN", "Infinity", "-Infinity"
//   booleans          true / false
//   dates             "yyyy-mm-dd", or the day number itself (shown so below day 1)
//   times             "hh:mm:ss.zzz", or milliseconds (shown so outside one day)
//   date-times        "yyyy-mm-ddThh:mm:ss.zzz", or the stored milliseconds (shown so when
//                     the date is below day 1 or the value is not a whole millisecond)
//   null              zero or empty
#pragma once

#include "engine/storage/FieldBuffers.h"
#include "engine/storage/FileFormat.h"
#include "engine/storage/TinyTableIO.h"
#include "tools/folivo-db/Json.h"

namespace folivo::db {

// The value forms above, for the help of the commands that take records.
inline constexpr const char* kValueFormsHelp =
    "Values by field type: strings and memos as JSON strings (or {\"base64\": \"...\"} for bytes\n"
    "that are not UTF-8), blobs and graphics as {\"base64\": \"...\"}, numbers as numbers\n"
    "(floats also \"NaN\", \"Infinity\", \"-Infinity\"), booleans as true/false, dates as\n"
    "\"yyyy-mm-dd\" or a day number, times as \"hh:mm:ss.zzz\" or milliseconds, date-times as\n"
    "\"yyyy-mm-ddThh:mm:ss.zzz\" or milliseconds; null stands for zero or empty. A text longer\n"
    "than its field is refused, not cut.\n";

// The value held by `item` (as ReadRecord leaves it) in its JSON form. A blob value is
// loaded here; a failure to decode it raises the engine's error.
TJsonValue FieldToJson(const davuzi::TFieldDescriptor& field, davuzi::TFieldBufferItem& item);

// Puts `value` into `item` in the stored form of `field`. Raises EJsonError naming the
// field for a value of the wrong kind, out of range, or a text that does not fit the field
// (longer than its size or holding a NUL): nothing is cut silently.
void JsonToField(const davuzi::TFieldDescriptor& field, const TJsonValue& value, davuzi::TFieldBufferItem& item);

// One record given as JSON text: raises EJsonError for malformed JSON or a value that is
// not an object.
TJsonValue ParseRecord(std::string_view text);

// One buffer per field of the table; the fields named in `record` get their values. With
// `onlyNamed` the other items are inactive, so a change leaves their stored values alone.
// Raises "Field '%s' not found", or EJsonError for a field named twice or a value it
// cannot take.
void FillBuffers(const TJsonValue& record, davuzi::TTinyTableIO& table, davuzi::TFieldBuffers& buffers,
                 bool onlyNamed);

}  // namespace folivo::db
