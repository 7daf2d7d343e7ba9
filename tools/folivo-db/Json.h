// JSON for the shell: a streaming writer for its machine-readable output, a small reader
// for the records given on the command line, and the text helpers both need (UTF-8
// validity, base64 for bytes that are not text).
#pragma once

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folivo::db {

// Malformed JSON, or JSON data that does not fit what it is meant for.
class EJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One parsed JSON value.
struct TJsonValue {
  enum TKind : uint8_t { jkNull, jkBool, jkNumber, jkString, jkArray, jkObject };

  TKind Kind = jkNull;
  bool Bool = false;
  // A string's bytes (UTF-8), or a number's literal exactly as written (valid JSON syntax).
  std::string Text;
  std::vector<TJsonValue> Items;
  // Object members in the order given; the keys are unique.
  std::vector<std::pair<std::string, TJsonValue>> Members;

  static TJsonValue String(std::string text);
  static TJsonValue Number(std::string literal);
  static TJsonValue Boolean(bool value);
  // {"base64": ...} holding `bytes`.
  static TJsonValue Base64Object(std::string_view bytes);
  // The member named `key` (exact match), or null.
  const TJsonValue* Find(std::string_view key) const;
};

// Parses one JSON value filling all of `text` (blanks around it allowed). Strings must be
// UTF-8; \uXXXX escapes, surrogate pairs included, become UTF-8. Raises EJsonError
// "Invalid JSON at offset %d: %s" for anything else, duplicate keys and nesting deeper
// than 100 included.
TJsonValue ParseJson(std::string_view text);

class TJsonWriter {
 public:
  explicit TJsonWriter(std::ostream& out) : out_(out) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // Names the next value of the current object.
  void Key(std::string_view key);
  void String(std::string_view value);
  void Number(int64_t value);
  void Bool(bool value);
  void Null();
  // Any parsed or built value; numbers keep their literal.
  void Value(const TJsonValue& value);

  // Key and value in one call.
  void Field(std::string_view key, std::string_view value) { Key(key), String(value); }
  void Field(std::string_view key, const char* value) { Key(key), String(value); }
  void Field(std::string_view key, int64_t value) { Key(key), Number(value); }
  void Field(std::string_view key, int value) { Key(key), Number(value); }
  void Field(std::string_view key, bool value) { Key(key), Bool(value); }

 private:
  void BeforeValue();

  std::ostream& out_;
  // One entry per open container: true once it holds a value (a comma goes before the next).
  std::vector<bool> hasValue_;
  bool afterKey_ = false;
};

// `value` as compact JSON text.
std::string JsonText(const TJsonValue& value);

// `text` as a JSON string literal with its quotes. Valid UTF-8 passes through; any other
// byte (a single-byte text from an old file) is read as Latin-1 and written as \u00XX.
std::string JsonQuote(std::string_view text);

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Standard base64 (RFC 4648, with padding).
std::string Base64Encode(std::string_view bytes);
// False for a character outside the alphabet, a length that is not a multiple of 4,
// misplaced padding or non-zero bits after the last byte.
bool Base64Decode(std::string_view text, std::string& bytes);

}  // namespace folivo::db
