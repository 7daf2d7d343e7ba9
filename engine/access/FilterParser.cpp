/*
 * Turns filter text into tokens and connects field operands to the cursor being filtered.
 * ScanToken reads one token at a time and uses the previous token to decide whether a minus is an
 * operator or the sign of a number. BindField looks a field up once through the record source,
 * checks that the evaluator can handle its type, and records the type, index, blob flag and size
 * on the node. ReadField then points the node at the current record's value for each record,
 * reading zero or empty text when there is no current record.
 */
#include "engine/access/FilterParser.h"

#include <cstring>

#include "engine/process/DatabaseError.h"
#include "engine/process/SameName.h"
#include "engine/storage/FieldValue.h"
#include "engine/storage/ValueCompare.h"

namespace davuzi {

namespace {

// Only this many characters of a string constant are kept.
constexpr size_t kMaxStringConstant = 256;

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Texts are UTF-8, so every byte of a multi-byte character continues an identifier; one
// with a code from 129 to 254 may also start it.
bool StartsIdentifier(unsigned char c) { return IsLetter(c) || c == '_' || (c >= 129 && c <= 254); }
bool ContinuesIdentifier(unsigned char c) {
  return IsLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == '[' || c == ']' || c >= 128;
}

// After an operand a minus is binary; anywhere else it starts a number.
bool EndsOperand(TExprToken token) {
  return token == tkIdentifier || token == tkFieldName || token == tkNumber ||
         token == tkString || token == tkRParen;
}

// Read when the record source has no current record: zero for every fixed-size type.
constexpr char kZeroSlot[8] = {};

}  // namespace

void TFilterParser::ScanToken(size_t& position) {
  const std::string& text = text_;
  tokenString_.clear();
  if (position >= text.size()) {
    token_ = tkEnd;
    return;
  }
  const size_t start = position;
  const auto c = static_cast<unsigned char>(text[position]);

  if (c == '\'') {
    size_t kept = 0;  // characters kept so far
    ++position;
    for (;;) {
      if (position >= text.size()) DatabaseError("Unterminated string constant");
      if (text[position] == '\'') {
        // A doubled quote stands for one quote in the constant, so 'it''s' gives it's.
        if (position + 1 < text.size() && text[position + 1] == '\'') {
          if (kept++ < kMaxStringConstant) tokenString_ += '\'';
          position += 2;
          continue;
        }
        ++position;
        break;
      }
      // Each character is copied whole, so cutting the constant at kMaxStringConstant characters
      // never splits a multi-byte sequence; the characters after the limit are still scanned but
      // dropped.
      const size_t size = Utf8CharSize(text.data() + position, text.size() - position);
      if (kept++ < kMaxStringConstant) tokenString_.append(text, position, size);
      position += size;
    }
    token_ = tkString;
    return;
  }

  if (c == '[') {
    // The name runs to the first ']', so a bracketed name cannot contain ']'. "[Unit Price]" gives
    // the field name Unit Price, blank included.
    const size_t close = text.find(']', position + 1);
    if (close == std::string::npos) DatabaseError("Unterminated field name");
    tokenString_.assign(text, position + 1, close - position - 1);
    position = close + 1;
    token_ = tkFieldName;
    return;
  }

  if (StartsIdentifier(c)) {
    while (position < text.size() && ContinuesIdentifier(static_cast<unsigned char>(text[position])))
      ++position;
    tokenString_.assign(text, start, position - start);
    if (SameName(tokenString_, "LIKE"))
      token_ = tkLike;
    else if (SameName(tokenString_, "IN"))
      token_ = tkIn;
    else
      token_ = tkIdentifier;
    return;
  }

  // In "A-1" the minus follows an identifier, so it is binary and 1 is a separate number. In "(-1"
  // it follows a parenthesis, so "-1" is scanned as one number token.
  if (IsDigit(c) || (c == '-' && !EndsOperand(prevToken_))) {
    ++position;
    while (position < text.size()) {
      const char d = text[position];
      const char before = text[position - 1];
      // A sign is taken only right after E or e, so "1E-5" is one token, while "1-5" stops before
      // the minus.
      if (IsDigit(d) || d == 'E' || d == 'e' || d == '.' ||
          ((d == '+' || d == '-') && (before == 'E' || before == 'e')))
        ++position;
      else
        break;
    }
    tokenString_.assign(text, start, position - start);
    token_ = tkNumber;
    return;
  }

  ++position;
  switch (c) {
    case '(': token_ = tkLParen; break;
    case ')': token_ = tkRParen; break;
    case '*': token_ = tkStar; break;
    case '+': token_ = tkPlus; break;
    case '-': token_ = tkMinus; break;
    case ',': token_ = tkComma; break;
    case '/': token_ = tkSlash; break;
    case '=': token_ = tkEqual; break;
    case '>':
      token_ = tkGreater;
      if (position < text.size() && text[position] == '=') {
        token_ = tkGreaterOrEqual;
        ++position;
      }
      break;
    case '<':
      token_ = tkLess;
      if (position < text.size() && (text[position] == '>' || text[position] == '=')) {
        token_ = text[position] == '>' ? tkNotEqual : tkLessOrEqual;
        ++position;
      }
      break;
    default:
      DatabaseErrorFmt("Invalid filter expression character: '%s'", {CharName(text[start])});
  }
  tokenString_.assign(text, start, position - start);
}

TFilterFieldInfo TFilterParser::FindField(const std::string& name) {
  TFilterFieldInfo info;
  // A null source has no fields, so every name is reported as not found.
  if (!source_ || !source_->FindFilterField(name, info))
    DatabaseErrorFmt("Field '%s' not found", {name});
  return info;
}

TFieldType TFilterParser::FieldDataType(const std::string& name) { return FindField(name).DataType; }

void TFilterParser::BindField(TExprNode& node) {
  const TFilterFieldInfo info = FindField(node.Name);
  const int type = info.DataType;
  // The evaluator has no representation for the other codes (BCD, bytes, cursors).
  if (!IsNumericType(type) && !IsTemporalType(type) && !IsTextType(type) && type != ftBoolean)
    DatabaseError("Type mismatch in expression");
  node.DataType = info.DataType;
  node.FieldIndex = info.Index;
  // A field counts as a blob when either the source flags it or its type code is a blob type.
  node.IsBlobField = info.IsBlob || IsBlobType(info.DataType);
  node.FieldSize = info.DataSize > 0 ? info.DataSize : 0;
  // A boolean gets a one-byte buffer of its own because the source hands over a 16-bit slot;
  // ReadField converts that slot into this byte for each record.
  if (node.DataType == ftBoolean) node.Data.assign(1, '\0');
  node.UseData();
}

void TFilterParser::ReadField(TExprNode& node) {
  if (node.IsBlobField) {
    // Blob text is copied into node.Data, which keeps its capacity from record to record.
    source_->FilterBlobText(node.FieldIndex, node.Data);
    node.UseData();
    return;
  }
  const auto* slot = static_cast<const char*>(source_->FilterFieldData(node.FieldIndex));
  if (IsStringType(node.DataType)) {
    // A string is read in place, and its length is measured within FieldSize bytes. With no
    // current record it reads as empty text.
    node.Value = slot ? slot : kZeroSlot;
    node.ValueSize = slot ? ReadTextValue(slot, static_cast<size_t>(node.FieldSize)).size() : 0;
    return;
  }
  // Other fixed-size types read eight zero bytes when there is no current record, so they evaluate
  // as zero.
  if (!slot) slot = kZeroSlot;
  if (node.DataType == ftBoolean) {
    node.Data[0] = ReadBooleanValue(slot) ? 1 : 0;
    return;
  }
  node.Value = slot;
}

}  // namespace davuzi
