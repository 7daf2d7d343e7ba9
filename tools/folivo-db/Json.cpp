/*
 * Parses JSON by running the nlohmann SAX parser over the text through TCountingIterator, whose
 * shared counter tells TValueBuilder how far the parser has read; the builder uses that counter to
 * give error offsets and to recover integer literals exactly as written. TJsonWriter streams
 * output one call at a time, keeping a per-container flag that decides where commas go, so callers
 * must pair each Begin with its End and put Key before every object member. JsonQuote and
 * IsValidUtf8 share Utf8SequenceLength, and the base64 pair converts bytes that are not text.
 */
#include "tools/folivo-db/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <sstream>

namespace folivo::db {

namespace {

// At most this many containers may be open at once; the next start_object or start_array fails in
// Open.
constexpr int kMaxDepth = 100;
// A character's position in this string is its 6-bit value: encoding indexes into it, and decoding
// finds the position with strchr.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Length of the valid UTF-8 sequence starting at text[i], or 0 when there is none.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  // Leads 0xC2–0xDF give 2, 0xE0–0xEF give 3, 0xF0–0xF4 give 4, and 0x80–0xC1 (continuation bytes
  // and the overlong leads C0 and C1) give 0; a lead of 0xF5 or above falls into the 3 branch,
  // which is why the next line tests lead > 0xF4.
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  // A sequence cut short by the end of the text counts as invalid.
  if (length == 0 || lead > 0xF4 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points past U+10FFFF.
  uint8_t second = byte(i + 1);
  // For example E0 80 80 would spell U+0000 in three bytes and is refused by the first test.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
    return 0;
  return length;
}

void AppendEscape(std::string& out, unsigned code) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[(code >> 4) & 15];
  out += kHex[code & 15];
}

// The library reads the text through this iterator, which remembers how far it got, so
// the checks made while the value is built can say where they stopped.
class TCountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TCountingIterator(const char* at, const char* begin, size_t* consumed) : at_(at), begin_(begin), consumed_(consumed) {}
  // Reading the character at offset 4 makes the count 5; max keeps the count from going back if an
  // earlier copy of the iterator is read.
  reference operator*() const {
    *consumed_ = std::max(*consumed_, static_cast<size_t>(at_ - begin_) + 1);
    return *at_;
  }
  TCountingIterator& operator++() {
    ++at_;
    return *this;
  }
  // Equality compares positions only; the begin and end iterators share the same start and
  // counter.
  bool operator==(const TCountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const TCountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char* begin_;
  size_t* consumed_;
};

// Builds TJsonValue from the library's parse events, refusing duplicate keys and nesting
// deeper than kMaxDepth (hostile input must not exhaust the stack of later walks).
class TValueBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // consumed refers to ParseJson's counter, which the iterator advances while the parser runs.
  TValueBuilder(std::string_view text, const size_t& consumed) : text_(text), consumed_(consumed) {}

  // The root is complete only after sax_parse has returned; any error has already thrown.
  TJsonValue TakeRoot() { return std::move(root_); }

  bool null() override { return Add(TJsonValue{}); }
  bool boolean(bool value) override { return Add(TJsonValue::Boolean(value)); }
  bool number_integer(number_integer_t value) override { return Add(TJsonValue::Number(IntegerLiteral(value))); }
  bool number_unsigned(number_unsigned_t value) override { return Add(TJsonValue::Number(IntegerLiteral(value))); }
  bool number_float(number_float_t, const string_t& literal) override { return Add(TJsonValue::Number(literal)); }
  bool string(string_t& value) override { return Add(TJsonValue::String(std::move(value))); }
  // JSON text has no binary values (they come only from binary formats); one would be stored as
  // null.
  bool binary(binary_t&) override { return Add(TJsonValue{}); }
  bool start_object(std::size_t) override { return Open(TJsonValue::jkObject); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(TJsonValue::jkArray); }
  bool end_array() override { return Close(); }
  // Keys arrive only inside objects, so the innermost open container here is always an object.
  bool key(string_t& name) override {
    TJsonValue& object = *open_.back();
    if (object.Find(name) != nullptr) {
      // The key's closing quote was the last character read.
      Fail(consumed_ - name.size() - 2, "duplicate key " + JsonQuote(name));
    }
    key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
    // "[json.exception...] parse error at line 1, column N: syntax error while ... - what; last read: ...",
    // or "[json.exception...] number overflow parsing '...'".
    std::string what = error.what();
    if (what.rfind('[', 0) == 0 && what.find("] ") != std::string::npos) what.erase(0, what.find("] ") + 2);
    if (what.rfind("parse error at ", 0) == 0 && what.find(": ") != std::string::npos) what.erase(0, what.find(": ") + 2);
    const size_t lastRead = what.find("; last read:");
    if (lastRead != std::string::npos) what.erase(lastRead);
    Fail(position > 0 ? position - 1 : 0, what);
  }

 private:
  // Every parse failure leaves through here, so all messages share the prefix and offset form
  // given in Json.h.
  [[noreturn]] static void Fail(size_t offset, const std::string& what) {
    throw EJsonError("Invalid JSON at offset " + std::to_string(offset) + ": " + what);
  }

  // An integer as written ("-0" stays "-0", which a float field keeps): the library has read
  // the number and at most the one character after it.
  template <typename T>
  std::string IntegerLiteral(T value) const {
    // In "[12,3]" the parser has read the comma after 12, so consumed is 4; the comma is dropped,
    // end becomes 3, and the walk back stops at offset 1, giving "12".
    size_t end = std::min(consumed_, text_.size());
    if (end > 0 && (text_[end - 1] < '0' || text_[end - 1] > '9')) --end;
    size_t start = end;
    while (start > 0 && ((text_[start - 1] >= '0' && text_[start - 1] <= '9') || text_[start - 1] == '-')) --start;
    std::string literal(text_.substr(start, end - start));
    T parsed{};
    const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), parsed);
    // If the text found does not read back as exactly the parsed value, the plain decimal form of
    // the value is used instead.
    if (result.ec != std::errc() || result.ptr != literal.data() + literal.size() || parsed != value)
      return std::to_string(value);
    return literal;
  }

  // Puts `value` where the open container wants it and returns where it now lives.
  TJsonValue* Place(TJsonValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    TJsonValue& container = *open_.back();
    if (container.Kind == TJsonValue::jkArray) {
      container.Items.push_back(std::move(value));
      return &container.Items.back();
    }
    // key_ holds the key from the latest key event; the parser sends one before each member value,
    // so it is consumed exactly once.
    container.Members.emplace_back(std::move(key_), std::move(value));
    return &container.Members.back().second;
  }
  bool Add(TJsonValue value) {
    Place(std::move(value));
    return true;
  }
  bool Open(TJsonValue::TKind kind) {
    // The check runs before the new container is placed, so depth never exceeds kMaxDepth;
    // consumed_ - 1 is the offset of the bracket just read.
    if (static_cast<int>(open_.size()) >= kMaxDepth)
      Fail(consumed_ - 1, "nested more than " + std::to_string(kMaxDepth) + " levels deep");
    TJsonValue container;
    container.Kind = kind;
    open_.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    // The container is already in its parent (or the root), so closing only stops filling it.
    open_.pop_back();
    return true;
  }

  std::string_view text_;
  const size_t& consumed_;
  TJsonValue root_;
  // The containers being filled, innermost last. A container's members live in its parent's
  // vector, which only grows once the container is closed, so the pointers stay valid.
  std::vector<TJsonValue*> open_;
  std::string key_;
};

}  // namespace

// Each factory sets Kind and the one field that kind uses; the other fields keep their defaults.
TJsonValue TJsonValue::String(std::string text) {
  TJsonValue value;
  value.Kind = jkString;
  value.Text = std::move(text);
  return value;
}

// The literal is kept as text, not converted, and TJsonWriter::Value writes it back unchanged.
TJsonValue TJsonValue::Number(std::string literal) {
  TJsonValue value;
  value.Kind = jkNumber;
  value.Text = std::move(literal);
  return value;
}

TJsonValue TJsonValue::Boolean(bool flag) {
  TJsonValue value;
  value.Kind = jkBool;
  value.Bool = flag;
  return value;
}

// The bytes "hi" give {"base64":"aGk="}.
TJsonValue TJsonValue::Base64Object(std::string_view bytes) {
  TJsonValue value;
  value.Kind = jkObject;
  value.Members.emplace_back("base64", String(Base64Encode(bytes)));
  return value;
}

// Linear search returning the first match; the parser refuses duplicate keys, so there is at most
// one.
const TJsonValue* TJsonValue::Find(std::string_view key) const {
  for (const auto& [name, member] : Members)
    if (name == key) return &member;
  return nullptr;
}

// Both iterators share consumed, so one counter tracks the whole parse; library errors reach
// TValueBuilder::parse_error and are thrown as EJsonError from there.
TJsonValue ParseJson(std::string_view text) {
  size_t consumed = 0;
  TValueBuilder builder(text, consumed);
  const char* begin = text.data();
  nlohmann::json::sax_parse(TCountingIterator(begin, begin, &consumed),
                            TCountingIterator(begin + text.size(), begin, &consumed), &builder);
  return builder.TakeRoot();
}

// ASCII bytes are skipped one at a time; any other byte must start a complete valid sequence, and
// empty text counts as valid.
bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Each group of up to 3 bytes becomes 4 characters, so 4 bytes reserve 8; a final group of 1 byte
// writes 2 characters and "==", one of 2 bytes writes 3 and "=".
std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t count = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k)
      group = (group << 8) | (k < count ? static_cast<uint8_t>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k)
      out += k <= count ? kBase64Alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

// bytes is cleared first and may hold a partly decoded result when false is returned; empty text
// gives true and no bytes.
bool Base64Decode(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    uint32_t group = 0;
    int padding = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      uint32_t digit = 0;
      if (c == '=') {
        // Padding only closes the last group, and only in its final one or two places.
        if (!last || k < 2) return false;
        ++padding;
      } else {
        if (padding > 0) return false;
        // Without the c == 0 test, strchr would find the alphabet's terminating NUL and take '\0'
        // as the digit 64.
        const char* found = c == 0 ? nullptr : std::strchr(kBase64Alphabet, c);
        if (found == nullptr) return false;
        digit = static_cast<uint32_t>(found - kBase64Alphabet);
      }
      group = (group << 6) | digit;
    }
    // Bits past the last byte must be zero, so every byte string has one spelling.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) return false;
    bytes += static_cast<char>((group >> 16) & 0xFF);
    if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1) bytes += static_cast<char>(group & 0xFF);
  }
  return true;
}

std::string JsonQuote(std::string_view text) {
  // Valid UTF-8 runs are quoted by the library; a byte that starts no valid sequence is
  // taken as Latin-1 and escaped.
  std::string out = "\"";
  size_t run = 0;
  auto flush = [&](size_t end) {
    if (end == run) return;
    const std::string quoted = nlohmann::json(std::string(text.substr(run, end - run))).dump();
    out.append(quoted, 1, quoted.size() - 2);
  };
  for (size_t i = 0; i < text.size();) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceLength(text, i);
    if (length > 0) {
      i += length;
      continue;
    }
    flush(i);
    AppendEscape(out, static_cast<uint8_t>(text[i]));
    // The next run starts just past the escaped byte.
    run = ++i;
  }
  flush(text.size());
  out += '"';
  return out;
}

// A key counts as its member's value for comma purposes: Key writes the comma and sets afterKey_,
// so the value after it adds none; at top level no container is open and no comma is written.
void TJsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasValue_.empty()) {
    if (hasValue_.back()) out_ << ',';
    hasValue_.back() = true;
  }
}

// The container itself is a value of its parent, so it may need a comma; its own flag starts false
// so its first member gets none.
void TJsonWriter::BeginObject() {
  BeforeValue();
  out_ << '{';
  hasValue_.push_back(false);
}

// End calls write no comma and pop this container's flag; a mismatched Begin/End pairing corrupts
// the comma state.
void TJsonWriter::EndObject() {
  out_ << '}';
  hasValue_.pop_back();
}

void TJsonWriter::BeginArray() {
  BeforeValue();
  out_ << '[';
  hasValue_.push_back(false);
}

void TJsonWriter::EndArray() {
  out_ << ']';
  hasValue_.pop_back();
}

void TJsonWriter::Key(std::string_view key) {
  BeforeValue();
  out_ << JsonQuote(key) << ':';
  afterKey_ = true;
}

void TJsonWriter::String(std::string_view value) {
  BeforeValue();
  out_ << JsonQuote(value);
}

void TJsonWriter::Number(int64_t value) {
  BeforeValue();
  out_ << value;
}

void TJsonWriter::Bool(bool value) {
  BeforeValue();
  out_ << (value ? "true" : "false");
}

void TJsonWriter::Null() {
  BeforeValue();
  out_ << "null";
}

// Recurses through arrays and objects, writing members in their stored order; numbers bypass
// Number and print their literal text.
void TJsonWriter::Value(const TJsonValue& value) {
  switch (value.Kind) {
    case TJsonValue::jkNull: Null(); break;
    case TJsonValue::jkBool: Bool(value.Bool); break;
    case TJsonValue::jkNumber:
      BeforeValue();
      out_ << value.Text;
      break;
    case TJsonValue::jkString: String(value.Text); break;
    case TJsonValue::jkArray:
      BeginArray();
      for (const TJsonValue& item : value.Items) Value(item);
      EndArray();
      break;
    case TJsonValue::jkObject:
      BeginObject();
      for (const auto& [key, member] : value.Members) {
        Key(key);
        Value(member);
      }
      EndObject();
      break;
  }
}

std::string JsonText(const TJsonValue& value) {
  std::ostringstream out;
  TJsonWriter(out).Value(value);
  return out.str();
}

}  // namespace folivo::db
