#include "tools/folivo-db/Json.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace folivo::db {

namespace {

constexpr int kMaxDepth = 100;
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Length of the valid UTF-8 sequence starting at text[i], or 0 when there is none.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points past U+10FFFF.
  uint8_t second = byte(i + 1);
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

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Recursive descent over the text; `depth` bounds the recursion so hostile input cannot
// exhaust the stack.
class TJsonParser {
 public:
  explicit TJsonParser(std::string_view text) : text_(text) {}

  TJsonValue ParseDocument() {
    SkipBlanks();
    TJsonValue value = ParseValue(0);
    SkipBlanks();
    if (pos_ < text_.size()) Fail("unexpected text after the value");
    return value;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw EJsonError("Invalid JSON at offset " + std::to_string(pos_) + ": " + what);
  }

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }

  void SkipBlanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++pos_;
  }

  void Expect(char c) {
    if (AtEnd() || Peek() != c) Fail(std::string("expected '") + c + "'");
    ++pos_;
  }

  TJsonValue ParseValue(int depth) {
    if (AtEnd()) Fail("unexpected end of text");
    switch (Peek()) {
      case '{': return ParseObject(depth + 1);
      case '[': return ParseArray(depth + 1);
      case '"': return TJsonValue::String(ParseString());
      case 't': return ParseWord("true", TJsonValue::Boolean(true));
      case 'f': return ParseWord("false", TJsonValue::Boolean(false));
      case 'n': return ParseWord("null", TJsonValue{});
      default:
        if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) return ParseNumber();
        Fail("unexpected character");
    }
  }

  TJsonValue ParseWord(std::string_view word, TJsonValue value) {
    if (text_.substr(pos_, word.size()) != word) Fail("unexpected character");
    pos_ += word.size();
    return value;
  }

  void CheckDepth(int depth) const {
    if (depth > kMaxDepth) Fail("nested more than " + std::to_string(kMaxDepth) + " levels deep");
  }

  TJsonValue ParseObject(int depth) {
    CheckDepth(depth);
    TJsonValue object;
    object.Kind = TJsonValue::jkObject;
    ++pos_;
    SkipBlanks();
    if (!AtEnd() && Peek() == '}') {
      ++pos_;
      return object;
    }
    for (;;) {
      SkipBlanks();
      if (AtEnd() || Peek() != '"') Fail("expected a key in double quotes");
      const size_t keyAt = pos_;
      std::string key = ParseString();
      if (object.Find(key) != nullptr) {
        pos_ = keyAt;
        Fail("duplicate key " + JsonQuote(key));
      }
      SkipBlanks();
      Expect(':');
      SkipBlanks();
      object.Members.emplace_back(std::move(key), ParseValue(depth));
      SkipBlanks();
      if (!AtEnd() && Peek() == ',') {
        ++pos_;
        continue;
      }
      Expect('}');
      return object;
    }
  }

  TJsonValue ParseArray(int depth) {
    CheckDepth(depth);
    TJsonValue array;
    array.Kind = TJsonValue::jkArray;
    ++pos_;
    SkipBlanks();
    if (!AtEnd() && Peek() == ']') {
      ++pos_;
      return array;
    }
    for (;;) {
      SkipBlanks();
      array.Items.push_back(ParseValue(depth));
      SkipBlanks();
      if (!AtEnd() && Peek() == ',') {
        ++pos_;
        continue;
      }
      Expect(']');
      return array;
    }
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  TJsonValue ParseNumber() {
    const size_t start = pos_;
    auto digits = [&] {
      const size_t from = pos_;
      while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++pos_;
      if (pos_ == from) Fail("invalid number");
    };
    if (Peek() == '-') ++pos_;
    if (!AtEnd() && Peek() == '0') {
      ++pos_;
    } else {
      digits();
    }
    if (!AtEnd() && Peek() == '.') {
      ++pos_;
      digits();
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      ++pos_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
      digits();
    }
    return TJsonValue::Number(std::string(text_.substr(start, pos_ - start)));
  }

  // The four hex digits after "\\u"; a failure is reported at the escape's backslash.
  uint32_t ParseHex4(size_t escapeAt) {
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = AtEnd() ? '\0' : text_[pos_++];
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        pos_ = escapeAt;
        Fail("invalid \\u escape");
      }
    }
    return code;
  }

  std::string ParseString() {
    ++pos_;
    std::string out;
    for (;;) {
      if (AtEnd()) Fail("unterminated string");
      const auto c = static_cast<uint8_t>(Peek());
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c < 0x20) Fail("control character in a string");
      if (c >= 0x80) {
        const size_t length = Utf8SequenceLength(text_, pos_);
        if (length == 0) Fail("invalid UTF-8");
        out.append(text_.substr(pos_, length));
        pos_ += length;
        continue;
      }
      ++pos_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (AtEnd()) Fail("unterminated string");
      const size_t escapeAt = pos_ - 1;
      switch (text_[pos_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t code = ParseHex4(escapeAt);
          if (code >= 0xDC00 && code <= 0xDFFF) {
            pos_ = escapeAt;
            Fail("lone low surrogate");
          }
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") {
              pos_ = escapeAt;
              Fail("high surrogate without its low half");
            }
            pos_ += 2;
            const uint32_t low = ParseHex4(pos_ - 2);
            if (low < 0xDC00 || low > 0xDFFF) {
              pos_ = escapeAt;
              Fail("high surrogate without its low half");
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          pos_ = escapeAt;
          Fail("invalid escape");
      }
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

TJsonValue TJsonValue::String(std::string text) {
  TJsonValue value;
  value.Kind = jkString;
  value.Text = std::move(text);
  return value;
}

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

TJsonValue TJsonValue::Base64Object(std::string_view bytes) {
  TJsonValue value;
  value.Kind = jkObject;
  value.Members.emplace_back("base64", String(Base64Encode(bytes)));
  return value;
}

const TJsonValue* TJsonValue::Find(std::string_view key) const {
  for (const auto& [name, member] : Members)
    if (name == key) return &member;
  return nullptr;
}

TJsonValue ParseJson(std::string_view text) { return TJsonParser(text).ParseDocument(); }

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
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<uint8_t>(text[i]);
    if (c >= 0x80) {
      size_t length = Utf8SequenceLength(text, i);
      if (length == 0) {
        AppendEscape(out, c);
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) AppendEscape(out, c);
        else out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
  return out;
}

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

void TJsonWriter::BeginObject() {
  BeforeValue();
  out_ << '{';
  hasValue_.push_back(false);
}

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
