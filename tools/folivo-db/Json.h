// A small streaming JSON writer for the shell's machine-readable output: objects, arrays,
// strings, numbers and booleans on one line, with commas placed automatically.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace folivo::db {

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

// `text` as a JSON string literal with its quotes. Valid UTF-8 passes through; any other
// byte (a single-byte text from an old file) is read as Latin-1 and written as \u00XX.
std::string JsonQuote(std::string_view text);

}  // namespace folivo::db
