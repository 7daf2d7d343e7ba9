/*
 * Parses filter text by recursive descent and evaluates the resulting tree against each record.
 * Parse builds into pending_, checking operand types as each node is made, and swaps the result
 * into nodes_ only on success, so a failed parse keeps the previous tree. Precedence falls from OR
 * through AND, NOT, one comparison (or LIKE or IN), sums and products down to primaries, and each
 * binary level is left-associative. Evaluate writes each node's result into its own Data or points
 * Value at field data, short-circuits AND and OR, and walks left-leaning chains from a shared
 * stack instead of recursing.
 */
#include "engine/access/ExprParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/process/DatabaseError.h"
#include "engine/process/SameName.h"
#include "engine/storage/DateValue.h"
#include "engine/storage/FieldValue.h"
#include "engine/storage/ValueCompare.h"

namespace davuzi {

namespace {

constexpr char kTypeMismatch[] = "Type mismatch in expression";
constexpr char kNestedTooDeeply[] = "Filter expression is nested too deeply";
constexpr char kOverflow[] = "Arithmetic overflow in filter expression";
constexpr char kDivisionByZero[] = "Division by zero in filter expression";

[[noreturn]] void TypeMismatch() { DatabaseError(kTypeMismatch); }

struct TFunctionName {
  const char* Name;
  TExprFunction Function;
};
// Searched one entry at a time with SameName; a name missing from the table gives efNone, which
// IsFunction reports as no function.
constexpr TFunctionName kFunctions[] = {
    {"UPPER", efUpper},       {"LOWER", efLower},         {"SUBSTRING", efSubstring},
    {"TRIM", efTrim},         {"TRIMLEFT", efTrimLeft},   {"TRIMRIGHT", efTrimRight},
    {"YEAR", efYear},         {"MONTH", efMonth},         {"DAY", efDay},
    {"HOUR", efHour},         {"MINUTE", efMinute},       {"SECOND", efSecond},
    {"GETDATE", efGetDate},
};

TExprFunction FunctionCode(const std::string& name) {
  for (const auto& entry : kFunctions)
    if (SameName(entry.Name, name)) return entry.Function;
  return efNone;
}

// Small integer, integer, word and auto-increment: what SUBSTRING takes as start and length.
bool IsIntegerLikeType(int type) {
  return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc;
}

// Rank for the result type of arithmetic on two numbers.
int NumericRank(int type) {
  // The default rank covers currency, the widest of the numeric types.
  switch (type) {
    case ftSmallint: return 0;
    case ftWord: return 1;
    case ftInteger: case ftAutoInc: return 2;
    case ftLargeint: return 3;
    case ftFloat: return 4;
    default: return 5;  // currency
  }
}

// Arithmetic on two numbers gives the wider type (the left one on a tie); a small integer
// or word result becomes an integer.
TFieldType NumericResultType(const TExprNode& left, const TExprNode& right) {
  // Examples: smallint + float gives float (rank 4 over 0). Word + smallint keeps word, the left
  // side since the right ranks no higher, which is then widened to integer. Integer +
  // auto-increment tie at rank 2, so the left type, integer, is the result.
  const TFieldType wider =
      NumericRank(right.DataType) > NumericRank(left.DataType) ? right.DataType : left.DataType;
  return wider == ftSmallint || wider == ftWord ? ftInteger : wider;
}

// Bytes of a fixed-size value in the evaluator's layout.
size_t ValueBytes(int type) {
  // A boolean takes one byte whatever SlotSize says; a slot size that is not positive gives 0
  // bytes.
  if (type == ftBoolean) return 1;
  const int32_t size = SlotSize(type, 0);
  return size > 0 ? static_cast<size_t>(size) : 0;
}

template <typename T>
void Store(TExprNode& node, T value) {
  // Writes the first sizeof(T) bytes of Data, so Data must already hold ValueBytes of the node's
  // type, as NewConstant, NewOperator and ParseFunction arrange.
  std::memcpy(node.Data.data(), &value, sizeof value);
}

// Reads through Value, so it works alike for constants, operator results and field values.
bool BoolValue(const TExprNode& node) { return node.Value[0] != 0; }

void SetBool(TExprNode& node, bool value) { node.Data[0] = value ? 1 : 0; }

// Turns a string constant that reads as an ISO date, time or date-time into `type`.
// Whether `text` has exactly the shape of a date-time constant: yyyy-mm-dd (year 0001 to
// 9999), hh:mm[:ss[.zzz]], or both joined by one blank or 'T'; every field with its digits.
bool HasTemporalShape(std::string_view text) {
  auto digits = [&](size_t at, size_t count) {
    if (at + count > text.size()) return false;
    for (size_t i = at; i < at + count; ++i)
      if (text[i] < '0' || text[i] > '9') return false;
    return true;
  };
  // After hh:mm the rest may be 0, 3 (':ss') or 7 (':ss.zzz') characters long; digits() checks its
  // span against the text length before any index is read.
  auto time = [&](size_t at) {
    if (!digits(at, 2) || at + 2 >= text.size() || text[at + 2] != ':' || !digits(at + 3, 2)) return false;
    const size_t rest = text.size() - (at + 5);
    if (rest == 0) return true;
    if (text[at + 5] != ':' || !digits(at + 6, 2)) return false;
    if (rest == 3) return true;
    return rest == 7 && text[at + 8] == '.' && digits(at + 9, 3);
  };
  // Year 0000 is refused here; month and day ranges are left to TryParseIsoTemporal.
  const bool date = text.size() >= 10 && digits(0, 4) && text[4] == '-' && digits(5, 2) && text[7] == '-' &&
                    digits(8, 2) && text.substr(0, 4) != "0000";
  if (!date) return time(0);
  if (text.size() == 10) return true;
  // After a date, only a blank or 'T' followed by a complete time is accepted: an 11-character
  // text fails because time(11) finds no digits.
  return (text[10] == ' ' || text[10] == 'T') && time(11);
}

// Leaves the node untouched and returns false unless it is a string constant of the right shape
// that parses. On success the node becomes a constant of `type`. StarPos is dropped, since the
// text is no pattern any more, and Data is resized to the type's bytes to hold a day number, the
// milliseconds of the day, or a joined date-time value.
bool ConvertDateConstant(TExprNode& node, TFieldType type) {
  if (!node.IsStringConstant() || !HasTemporalShape(node.Data)) return false;
  TIsoTemporal value;
  if (!TryParseIsoTemporal(node.Data, value)) return false;
  node.DataType = type;
  node.StarPos = -1;
  node.Data.assign(ValueBytes(type), '\0');
  switch (type) {
    case ftDate: Store<int32_t>(node, value.DayNumber); break;
    case ftTime: Store<int32_t>(node, value.MsOfDay); break;
    default: Store<double>(node, JoinDateTime(value.DayNumber, value.MsOfDay)); break;
  }
  node.UseData();
  return true;
}

// Whether `value` may stand beside `left` in a comparison (ordered: <, >, <=, >=) or an IN
// list, converting a date-like string constant to the temporal type of the other side. The
// left side is converted only in a comparison: in an IN list it was already checked
// against the values before.
bool ComparableWith(TExprNode& left, TExprNode& value, bool ordered, bool inList) {
  // Converting changes the node in place, so this check also fixes the constant's type and value.
  // Numbers pair only with numbers, and a temporal left side takes any temporal value or a
  // date-like constant. A text left side takes text, or, in a plain comparison, a temporal right
  // side when the left is a date-like constant. Booleans go only in unordered tests. Example: in
  // StartTime < '12:30' with a time field, the constant becomes a time.
  const int leftType = left.DataType, valueType = value.DataType;
  if (IsNumericType(leftType)) return IsNumericType(valueType);
  if (IsTemporalType(leftType))
    return IsTemporalType(valueType) || ConvertDateConstant(value, left.DataType);
  if (IsTextType(leftType)) {
    if (IsTextType(valueType)) return true;
    return !inList && IsTemporalType(valueType) && ConvertDateConstant(left, value.DataType);
  }
  if (leftType == ftBoolean) return valueType == ftBoolean && !ordered;
  return false;
}

// A numeric operand of a date or time shift as a whole count; a float is truncated.
int64_t ShiftCount(const TExprNode& node) {
  // Integer types are read exactly; other numbers are truncated toward zero, and the !(...) form
  // also turns a NaN into the overflow error.
  if (IsIntegerType(node.DataType)) return ReadIntegerValue(node.DataType, node.Value);
  const double value = std::trunc(ReadNumberValue(node.DataType, node.Value));
  // Beyond 2^53 no date or time shift can stay in range.
  if (!(std::fabs(value) <= 9007199254740992.0)) DatabaseError(kOverflow);
  return static_cast<int64_t>(value);
}

int32_t CheckedInt32(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    DatabaseError(kOverflow);
  return static_cast<int32_t>(value);
}

// Only +, - and * arrive here: ParseProduct types every division as float, and date shifts only
// add or subtract.
int64_t CheckedInteger(TExprOperator op, int64_t a, int64_t b) {
  int64_t result = 0;
  bool overflow = false;
  switch (op) {
    // The GCC/Clang builtins report whether the exact result fits in int64_t.
    case eoAdd: overflow = __builtin_add_overflow(a, b, &result); break;
    case eoSubtract: overflow = __builtin_sub_overflow(a, b, &result); break;
    case eoMultiply: overflow = __builtin_mul_overflow(a, b, &result); break;
    default: break;
  }
  if (overflow) DatabaseError(kOverflow);
  return result;
}

// Counts bytes of leading / trailing characters with codes 0 to 32.
size_t LeadingBlanks(const char* text, size_t size) {
  // Any byte from 0 to 32 counts, so tabs, line breaks and NUL are blanks too.
  size_t count = 0;
  while (count < size && static_cast<unsigned char>(text[count]) <= 32) ++count;
  return count;
}

size_t TrailingBlanks(const char* text, size_t size) {
  size_t count = 0;
  while (count < size && static_cast<unsigned char>(text[size - 1 - count]) <= 32) ++count;
  return count;
}

// Leaves `depth` as it was on every path out of a nested parse.
class TNestingGuard {
 public:
  // The count is undone before throwing, because a constructor that throws gets no destructor
  // call.
  explicit TNestingGuard(int& depth) : depth_(depth) {
    if (++depth_ > TExprParserBase::kMaxNesting) {
      --depth_;
      DatabaseError(kNestedTooDeeply);
    }
  }
  ~TNestingGuard() { --depth_; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  int& depth_;
};

}  // namespace

// ---- TSyntaxParserBase ----

void TSyntaxParserBase::SkipBlanks(size_t& position) {
  const std::string& text = text_;
  auto skip = [&] {
    while (position < text.size() && text[position] != '\0' &&
           static_cast<unsigned char>(text[position]) <= 32)
      ++position;
  };
  skip();
  if (position + 1 < text.size() && text[position] == '/' && text[position + 1] == '*') {
    const size_t star = text.find('*', position + 2);
    if (star == std::string::npos || star + 1 >= text.size())
      DatabaseErrorFmt("Invalid filter expression character: '%s'", {""});
    if (text[star + 1] != '/')
      DatabaseErrorFmt("Invalid filter expression character: '%s'", {CharName(text[star + 1])});
    position = star + 2;
    skip();
  }
}

void TSyntaxParserBase::SetText(const std::string& text) {
  text_ = text;
  position_ = 0;
  tokenStart_ = 0;
  token_ = tkEnd;
  prevToken_ = tkEnd;
  tokenString_.clear();
}

// The previous token is saved before the next one is scanned; tokenStart_ marks the first
// character after any blanks and comment.
void TSyntaxParserBase::NextToken() {
  prevToken_ = token_;
  SkipBlanks(position_);
  tokenStart_ = position_;
  ScanToken(position_);
}

std::string TSyntaxParserBase::TokenName() const {
  if (token_ == tkEnd) return "nothing";
  return "'" + tokenString_ + "'";
}

std::string TSyntaxParserBase::CharName(char c) {
  return c == '\0' ? std::string("#0") : std::string(1, c);
}

// ---- TExprParserBase: parsing and type checks ----

int TExprParserBase::FunctionDataType(const std::string& name) {
  // Result types of the functions that return no text; 0 for text functions and for unknown names.
  switch (FunctionCode(name)) {
    case efYear: case efMonth: case efDay: case efHour: case efMinute: case efSecond:
      return ftInteger;
    case efGetDate:
      return ftDateTime;
    default:
      return 0;
  }
}

bool TExprParserBase::IsFunction(const std::string& name) { return FunctionCode(name) != efNone; }

void TExprParserBase::CheckEnd() {
  if (token_ != tkEnd) DatabaseError("Filter expression incorrectly terminated");
}

void TExprParserBase::Parse(const std::string& text) {
  // Nodes left over from a failed earlier run are dropped first.
  pending_.Clear();
  try {
    SetText(text);
    // The whole text is no level of nesting: only parentheses, calls and IN lists count.
    nesting_ = -1;
    // Read once, so every GETDATE in the text gets the same moment.
    parseMoment_ = CurrentDateTimeMs();
    NextToken();
    TExprNode* root = ParseExpression();
    CheckEnd();
    pending_.SetRoot(root);
  } catch (...) {
    pending_.Clear();
    throw;
  }
  // Commit: the new tree goes live, and the old one, now in pending_, is freed.
  nodes_.Swap(pending_);
  pending_.Clear();
}

// Data is zeroed to the type's size and Value is aimed at it.
TExprNode* TExprParserBase::NewConstant(TFieldType dataType) {
  TExprNode* node = pending_.NewNode(nkConst, dataType);
  node->Data.assign(ValueBytes(dataType), '\0');
  node->UseData();
  return node;
}

TExprNode* TExprParserBase::NewOperator(TExprOperator op, TFieldType dataType, TExprNode* left,
                                        TExprNode* right) {
  TExprNode* node = pending_.NewNode(nkOperator, dataType);
  node->Operator = op;
  node->Left = left;
  node->Right = right;
  // Texts have no fixed size: their Data is filled during evaluation and followed by UseData.
  if (!IsTextType(dataType)) node->Data.assign(ValueBytes(dataType), '\0');
  node->UseData();
  return node;
}

TExprNode* TExprParserBase::ParseExpression() {
  // Each call is one nesting level: the whole text (taking nesting_ from -1 to 0), a parenthesis,
  // a function argument or an IN value.
  TNestingGuard guard(nesting_);
  return ParseConnective(eoOr);
}

TExprNode* TExprParserBase::ParseConnective(TExprOperator op) {
  const char* word = op == eoOr ? "OR" : "AND";
  // OR's operands are AND chains and AND's operands are negations, so AND binds tighter. Both
  // build left-leaning trees: a OR b OR c becomes OR(OR(a, b), c), the shape that EvaluateChain
  // walks.
  auto operand = [&] { return op == eoOr ? ParseConnective(eoAnd) : ParseNegation(); };
  TExprNode* left = operand();
  while (token_ == tkIdentifier && SameName(tokenString_, word)) {
    NextToken();
    TExprNode* right = operand();
    if (left->DataType != ftBoolean || right->DataType != ftBoolean) TypeMismatch();
    left = NewOperator(op, ftBoolean, left, right);
  }
  return left;
}

TExprNode* TExprParserBase::ParseNegation() {
  // NOT takes a single comparison, so NOT a AND b reads as (NOT a) AND b.
  if (token_ == tkIdentifier && SameName(tokenString_, "NOT")) {
    NextToken();
    TExprNode* operand = ParseComparison();
    if (operand->DataType != ftBoolean) TypeMismatch();
    return NewOperator(eoNot, ftBoolean, operand, nullptr);
  }
  return ParseComparison();
}

TExprNode* TExprParserBase::ParseComparison() {
  // At most one comparison per operand: a second comparison operator is left for the callers,
  // which expect AND, OR, a closing token or the end.
  TExprNode* left = ParseSum();
  TExprOperator op;
  switch (token_) {
    case tkEqual: op = eoEqual; break;
    case tkNotEqual: op = eoNotEqual; break;
    case tkGreater: op = eoGreater; break;
    case tkLess: op = eoLess; break;
    case tkGreaterOrEqual: op = eoGreaterOrEqual; break;
    case tkLessOrEqual: op = eoLessOrEqual; break;
    case tkLike: {
      NextToken();
      TExprNode* pattern = ParseSum();
      // LIKE needs text on both sides and converts no date-like constant.
      if (!IsTextType(left->DataType) || !IsTextType(pattern->DataType)) TypeMismatch();
      return NewOperator(eoLike, ftBoolean, left, pattern);
    }
    case tkIn:
      return ParseInList(left);
    default:
      return left;
  }
  NextToken();
  TExprNode* right = ParseSum();
  // The ordered operators are <, >, <= and >=; booleans may use only = and <>.
  const bool ordered = op != eoEqual && op != eoNotEqual;
  if (!ComparableWith(*left, *right, ordered, false)) TypeMismatch();
  return NewOperator(op, ftBoolean, left, right);
}

TExprNode* TExprParserBase::ParseInList(TExprNode* left) {
  NextToken();
  // An empty list is refused here because ParseArgumentList itself would accept one. The values
  // are checked only after all of them are parsed, against the unconverted left side.
  if (token_ != tkLParen) DatabaseErrorFmt("'(' expected but %s found", {TokenName()});
  NextToken();
  if (token_ == tkRParen) DatabaseError("IN predicate list may not be empty");
  TExprNode* node = NewOperator(eoIn, ftBoolean, left, nullptr);
  ParseArgumentList(node->Args);
  for (TExprNode* value : node->Args)
    if (!ComparableWith(*left, *value, false, true)) TypeMismatch();
  return node;
}

void TExprParserBase::ParseArgumentList(std::vector<TExprNode*>& args) {
  // Starts at the token after '(' and ends past ')'. An empty list is accepted here, as GETDATE()
  // needs.
  if (token_ != tkRParen) {
    for (;;) {
      args.push_back(ParseExpression());
      if (token_ == tkComma) {
        NextToken();
        continue;
      }
      if (token_ == tkRParen) break;
      if (token_ == tkEnd) DatabaseErrorFmt("')' expected but %s found", {TokenName()});
      DatabaseErrorFmt("')' or ',' expected but %s found", {TokenName()});
    }
  }
  NextToken();
}

TExprNode* TExprParserBase::ParseSum() {
  TExprNode* left = ParseProduct();
  while (token_ == tkPlus || token_ == tkMinus) {
    const TExprOperator op = token_ == tkPlus ? eoAdd : eoSubtract;
    NextToken();
    TExprNode* right = ParseProduct();
    // Result types by example: integer + float gives float, and text + text gives string. A
    // date-like constant minus a date makes the constant a date-time and gives a float. Date + 3
    // stays a date and date - 3 is an integer; date - date is an integer and date - date-time is a
    // float. Everything else is a type mismatch.
    const int leftType = left->DataType, rightType = right->DataType;
    TFieldType resultType = ftUnknown;
    if (IsNumericType(leftType) && IsNumericType(rightType)) {
      resultType = NumericResultType(*left, *right);
    } else if (op == eoAdd && IsTextType(leftType) && IsTextType(rightType)) {
      resultType = ftString;
    } else if (op == eoSubtract && IsTemporalType(rightType) &&
               ConvertDateConstant(*left, ftDateTime)) {
      resultType = ftFloat;
    } else if (IsTemporalType(leftType) && IsNumericType(rightType)) {
      // date + n and time + n keep their type; date - n and time - n are plain counts.
      if (op == eoAdd) resultType = left->DataType;
      else resultType = leftType == ftDateTime ? ftFloat : ftInteger;
    } else if (op == eoSubtract && IsTemporalType(leftType) && IsTemporalType(rightType)) {
      resultType = leftType == rightType && leftType != ftDateTime ? ftInteger : ftFloat;
    } else {
      TypeMismatch();
    }
    left = NewOperator(op, resultType, left, right);
  }
  return left;
}

TExprNode* TExprParserBase::ParseProduct() {
  TExprNode* left = ParsePrimary();
  while (token_ == tkStar || token_ == tkSlash) {
    const TExprOperator op = token_ == tkStar ? eoMultiply : eoDivide;
    NextToken();
    TExprNode* right = ParsePrimary();
    if (!IsNumericType(left->DataType) || !IsNumericType(right->DataType)) TypeMismatch();
    // Division always gives a float, so 7 / 2 is 3.5; only multiplication follows
    // NumericResultType.
    TFieldType resultType = ftFloat;
    if (op == eoMultiply) {
      resultType = NumericResultType(*left, *right);
    }
    left = NewOperator(op, resultType, left, right);
  }
  return left;
}

TExprNode* TExprParserBase::ParsePrimary() {
  switch (token_) {
    case tkIdentifier: {
      const std::string name = tokenString_;
      NextToken();
      // A name is a call only when it is a known function followed by '('. Otherwise True and
      // False become boolean constants and any other identifier is read as a field, so a field
      // with one of those names needs the field-name token.
      if (token_ == tkLParen && IsFunction(name)) return ParseFunction(name);
      if (SameName(name, "True") || SameName(name, "False")) {
        TExprNode* node = NewConstant(ftBoolean);
        SetBool(*node, SameName(name, "True"));
        return node;
      }
      TExprNode* node = pending_.NewNode(nkField, ftUnknown);
      node->Name = name;
      BindField(*node);
      return node;
    }
    case tkFieldName: {
      TExprNode* node = pending_.NewNode(nkField, ftUnknown);
      node->Name = tokenString_;
      BindField(*node);
      NextToken();
      return node;
    }
    case tkNumber:
      return ParseNumber();
    case tkString: {
      TExprNode* node = pending_.NewNode(nkConst, ftString);
      node->Data = tokenString_;
      // StarPos tells how many leading characters a comparison against this pattern uses.
      node->StarPos = StarPosition(node->Data);
      node->UseData();
      NextToken();
      return node;
    }
    case tkLParen: {
      NextToken();
      TExprNode* node = ParseExpression();
      if (token_ != tkRParen) DatabaseErrorFmt("')' expected but %s found", {TokenName()});
      NextToken();
      return node;
    }
    default:
      DatabaseErrorFmt("Expression expected but %s found", {TokenName()});
  }
}

TExprNode* TExprParserBase::ParseNumber() {
  const std::string& text = tokenString_;
  const char* first = text.data();
  const char* last = first + text.size();
  int32_t integer = 0;
  // The token is an integer only when all of it fits in int32_t. '12' is an integer; '3000000000'
  // is out of range and '1.5' stops early, so both of them become floats.
  const auto asInteger = std::from_chars(first, last, integer);
  TExprNode* node;
  if (asInteger.ec == std::errc() && asInteger.ptr == last) {
    node = NewConstant(ftInteger);
    Store<int32_t>(*node, integer);
  } else {
    // The C locale's decimal separator, whatever the process locale is.
    double number = 0;
    const auto asFloat = std::from_chars(first, last, number);
    if (asFloat.ec != std::errc() || asFloat.ptr != last)
      DatabaseErrorFmt("'%s' is not a valid floating point value", {text});
    node = NewConstant(ftFloat);
    Store<double>(*node, number);
  }
  NextToken();
  return node;
}

TExprNode* TExprParserBase::ParseFunction(const std::string& name) {
  TExprNode* node = pending_.NewNode(nkFunc, ftUnknown);
  node->Name = name;
  node->Function = FunctionCode(name);
  NextToken();  // past "("
  ParseArgumentList(node->Args);
  const auto& args = node->Args;
  auto argType = [&](size_t i) { return static_cast<int>(args[i]->DataType); };
  TFieldType resultType = ftString;
  switch (node->Function) {
    case efUpper: case efLower: case efTrim: case efTrimLeft: case efTrimRight:
      if (args.size() != 1 || !IsTextType(argType(0))) TypeMismatch();
      break;
    case efSubstring:
      // SUBSTRING's start and length must be integer constants, so their values are known once the
      // text is parsed.
      if (args.size() != 3 || !IsTextType(argType(0))) TypeMismatch();
      for (size_t i = 1; i < 3; ++i)
        if (args[i]->Kind != nkConst || !IsIntegerLikeType(argType(i))) TypeMismatch();
      break;
    case efYear: case efMonth: case efDay:
      if (args.size() != 1 || (argType(0) != ftDate && argType(0) != ftDateTime)) TypeMismatch();
      resultType = ftInteger;
      break;
    case efHour: case efMinute: case efSecond:
      if (args.size() != 1 || (argType(0) != ftTime && argType(0) != ftDateTime)) TypeMismatch();
      resultType = ftInteger;
      break;
    // Only GETDATE is left here: ParsePrimary calls this only for names that IsFunction knows.
    default:  // GETDATE
      if (!args.empty()) TypeMismatch();
      resultType = ftDateTime;
      break;
  }
  node->DataType = resultType;
  // Fixed-size results get their bytes now; GETDATE's value is stored once and never recomputed.
  if (resultType != ftString) node->Data.assign(ValueBytes(resultType), '\0');
  if (node->Function == efGetDate) Store<double>(*node, parseMoment_);
  node->UseData();
  return node;
}

// ---- TExprParserBase: evaluation ----

bool TExprParserBase::Evaluate(uint8_t options) {
  TExprNode* root = nodes_.Root();
  if (!root) DatabaseError("No filter expression to evaluate");
  // options_ holds the flags for Compare and LIKE during this evaluation.
  options_ = options;
  EvaluateNode(*root);
  const int type = root->DataType;
  // The root reduces to a truth value: a boolean as it is, a text when not empty, and any other
  // value when not zero.
  if (type == ftBoolean) return BoolValue(*root);
  if (IsTextType(type)) return root->ValueSize != 0;
  if (IsIntegerType(type)) return ReadIntegerValue(type, root->Value) != 0;
  if (IsNumericType(type)) return ReadNumberValue(type, root->Value) != 0;
  if (type == ftDateTime) return LoadSlot<double>(root->Value) != 0;
  return LoadSlot<int32_t>(root->Value) != 0;  // date, time
}

namespace {

// A binary operator evaluates its left operand first, so a chain of them ("a OR b OR c",
// "1 + 1 + 1") can be walked from its bottom up instead of by recursion.
bool IsChainLink(const TExprNode& node) {
  // Only operators with both operands count; NOT and IN are evaluated on their own.
  return node.Kind == nkOperator && node.Right != nullptr && node.Operator != eoIn;
}

}  // namespace

void TExprParserBase::EvaluateNode(TExprNode& node) {
  switch (node.Kind) {
    case nkConst: break;
    case nkField: ReadField(node); break;
    case nkFunc: EvaluateFunction(node); break;
    case nkOperator:
      // A lone binary operator, or one whose left operand is no chain link, is evaluated directly;
      // only two or more stacked links use the chain.
      if (!IsChainLink(node) || !IsChainLink(*node.Left)) {
        EvaluateOperator(node, false);
        break;
      }
      EvaluateChain(node);
      break;
  }
}

void TExprParserBase::EvaluateChain(TExprNode& top) {
  // The links of this chain sit above `base` in the shared stack; an inner chain (in a
  // right operand or an argument) uses the part above them and gives it back.
  const size_t base = chain_.size();
  // Example: a OR b OR c is OR(OR(a, b), c). Both ORs are pushed, a is evaluated, then the inner
  // OR and the top one are applied from the bottom up with their left operands already done. A
  // left spine of any length costs no recursion.
  for (TExprNode* link = &top; IsChainLink(*link); link = link->Left) chain_.push_back(link);
  try {
    EvaluateNode(*chain_.back()->Left);
    for (size_t i = chain_.size(); i-- > base;) EvaluateOperator(*chain_[i], true);
  } catch (...) {
    // On error the stack is cut back to base, so an outer chain still finds its own links.
    chain_.resize(base);
    throw;
  }
  chain_.resize(base);
}

bool TExprParserBase::Compare(TExprOperator op, const TExprNode& left,
                              const TExprNode& right) const {
  int32_t partialLength = -1;
  // A string constant on the right with a '*' is compared by its first StarPos characters, for
  // example 2 for 'AB*', unless foNoPartialCompare is set. Without a star, StarPos is -1.
  if (!(options_ & foNoPartialCompare) && right.IsStringConstant()) partialLength = right.StarPos;
  const TCompareResult order =
      CompareValues({left.DataType, left.Value, left.ValueSize},
                    {right.DataType, right.Value, right.ValueSize},
                    (options_ & foCaseInsensitive) != 0, partialLength);
  switch (op) {
    case eoEqual: return order == crEqual;
    case eoNotEqual: return order != crEqual;
    case eoGreater: return order == crGreater;
    case eoLess: return order == crLess;
    case eoGreaterOrEqual: return order != crLess;
    default: return order != crGreater;  // less or equal
  }
}

void TExprParserBase::EvaluateOperator(TExprNode& node, bool leftDone) {
  TExprNode& left = *node.Left;
  if (!leftDone) EvaluateNode(left);
  switch (node.Operator) {
    case eoAnd:
      // The right operand is evaluated only when the left one does not decide the result; when it
      // is skipped, && and || never read its stale value.
      if (BoolValue(left)) EvaluateNode(*node.Right);
      SetBool(node, BoolValue(left) && BoolValue(*node.Right));
      return;
    case eoOr:
      if (!BoolValue(left)) EvaluateNode(*node.Right);
      SetBool(node, BoolValue(left) || BoolValue(*node.Right));
      return;
    case eoNot:
      SetBool(node, !BoolValue(left));
      return;
    case eoLike:
      EvaluateNode(*node.Right);
      SetBool(node, MatchLike(std::string_view(left.Value, left.ValueSize),
                              std::string_view(node.Right->Value, node.Right->ValueSize),
                              (options_ & foCaseInsensitive) != 0));
      return;
    case eoIn: {
      bool found = false;
      // Values are evaluated in order and the search stops at the first equal one; partial compare
      // applies to star constants in the list.
      for (TExprNode* value : node.Args) {
        EvaluateNode(*value);
        if (Compare(eoEqual, left, *value)) {
          found = true;
          break;
        }
      }
      SetBool(node, found);
      return;
    }
    case eoAdd: case eoSubtract: case eoMultiply: case eoDivide:
      EvaluateArithmetic(node);
      return;
    default:
      EvaluateNode(*node.Right);
      SetBool(node, Compare(node.Operator, left, *node.Right));
      return;
  }
}

void TExprParserBase::EvaluateArithmetic(TExprNode& node) {
  TExprNode& left = *node.Left;
  TExprNode& right = *node.Right;
  // The left operand was already evaluated by EvaluateOperator or by the chain walk.
  EvaluateNode(right);
  const int leftType = left.DataType, rightType = right.DataType;
  const TExprOperator op = node.Operator;

  if (IsNumericType(leftType) && IsNumericType(rightType)) {
    // Float and currency results, which include every division, are computed in doubles; only a
    // divisor of exactly 0 is refused.
    if (node.DataType == ftFloat || node.DataType == ftCurrency) {
      const double a = ReadNumberValue(leftType, left.Value);
      const double b = ReadNumberValue(rightType, right.Value);
      double result;
      switch (op) {
        case eoAdd: result = a + b; break;
        case eoSubtract: result = a - b; break;
        case eoMultiply: result = a * b; break;
        default:
          if (b == 0) DatabaseError(kDivisionByZero);
          result = a / b;
          break;
      }
      Store<double>(node, result);
      return;
    }
    // Integer results are computed in 64 bits with overflow checks, then narrowed with a check
    // unless the type is large-int: integer 2147483647 + 1 raises the overflow error instead of
    // wrapping.
    const int64_t result = CheckedInteger(op, ReadIntegerValue(leftType, left.Value),
                                          ReadIntegerValue(rightType, right.Value));
    if (node.DataType == ftLargeint)
      Store<int64_t>(node, result);
    else
      Store<int32_t>(node, CheckedInt32(result));
    return;
  }

  if (node.DataType == ftString) {  // two texts joined
    node.Data.assign(left.Value, left.ValueSize);
    node.Data.append(right.Value, right.ValueSize);
    node.UseData();
    return;
  }

  // The count is added in the stored unit: days for a date, milliseconds for a time. For a
  // date-time it is taken as days and scaled by kMsPerDay.
  if (IsNumericType(rightType)) {  // a date, time or date-time shifted by a count
    const int64_t count = ShiftCount(right);
    if (leftType == ftDateTime) {
      const double shift = static_cast<double>(count) * kMsPerDay;
      Store<double>(node, LoadSlot<double>(left.Value) + (op == eoAdd ? shift : -shift));
    } else {
      Store<int32_t>(node, CheckedInt32(CheckedInteger(op, LoadSlot<int32_t>(left.Value), count)));
    }
    return;
  }

  // Two temporal values subtracted (a date-like constant on the left was made a date-time).
  if (node.DataType == ftInteger) {  // date - date in days, time - time in milliseconds
    Store<int32_t>(node, CheckedInt32(int64_t{LoadSlot<int32_t>(left.Value)} -
                                      LoadSlot<int32_t>(right.Value)));
    return;
  }
  // Mixed kinds or date-times: both sides are read as milliseconds through ReadTemporalMs, giving
  // a float difference.
  Store<double>(node, ReadTemporalMs(leftType, left.Value) - ReadTemporalMs(rightType, right.Value));
}

void TExprParserBase::EvaluateFunction(TExprNode& node) {
  if (node.Function == efGetDate) return;  // fixed when parsed
  TExprNode& arg = *node.Args[0];
  EvaluateNode(arg);
  const char* text = arg.Value;
  const size_t size = arg.ValueSize;
  switch (node.Function) {
    case efUpper: case efLower: {
      node.Data.assign(text, size);
      const bool upper = node.Function == efUpper;
      // Only ASCII letters change; other bytes, including UTF-8 sequences, are kept as they are.
      for (char& c : node.Data) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
        else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      }
      break;
    }
    case efTrim: case efTrimLeft: case efTrimRight: {
      // Example: TRIM of '  ab ' counts 2 leading and 1 trailing blank and keeps 'ab'. Trailing
      // blanks are counted only after the leading ones, so an all-blank text gives an empty result
      // and never a negative length.
      const size_t lead = node.Function == efTrimRight ? 0 : LeadingBlanks(text, size);
      const size_t trail =
          node.Function == efTrimLeft ? 0 : TrailingBlanks(text + lead, size - lead);
      node.Data.assign(text + lead, size - lead - trail);
      break;
    }
    case efSubstring: {
      const std::string_view whole(text, size);
      const int64_t start = ReadIntegerValue(node.Args[1]->DataType, node.Args[1]->Value);
      const int64_t length = ReadIntegerValue(node.Args[2]->DataType, node.Args[2]->Value);
      // The start is 1-based and counted in characters through Utf8PrefixBytes:
      // SUBSTRING('abcdef', 2, 3) skips 1 character and takes 3, giving 'bcd'. A start below 2
      // begins at the first character, and a length of 0 or less gives an empty text.
      const size_t skip = start > 1 ? Utf8PrefixBytes(whole, static_cast<size_t>(start - 1)) : 0;
      const std::string_view rest = whole.substr(skip);
      const size_t take = length > 0 ? Utf8PrefixBytes(rest, static_cast<size_t>(length)) : 0;
      node.Data.assign(rest.data(), take);
      break;
    }
    case efYear: case efMonth: case efDay: {
      int32_t dayNumber = 0, msOfDay = 0, year = 0;
      int month = 0, day = 0;
      bool valid = true;
      if (arg.DataType == ftDate)
        dayNumber = LoadSlot<int32_t>(arg.Value);
      else
        valid = SplitDateTime(LoadSlot<double>(arg.Value), dayNumber, msOfDay);
      // A date-time beyond the calendar's day numbers has no year to give: never a silent 0.
      // (A stored value that is no number at all still reads as zero.)
      if (!valid && std::isfinite(LoadSlot<double>(arg.Value))) DatabaseError(kOverflow);
      if (valid) DecodeDayNumber(dayNumber, year, month, day);
      // Stored as int32_t, matching the integer type ParseFunction gave these nodes.
      Store<int32_t>(node, node.Function == efYear ? year : node.Function == efMonth ? month : day);
      return;
    }
    default: {  // HOUR, MINUTE, SECOND
      int32_t dayNumber = 0, msOfDay = 0;
      bool valid = true;
      if (arg.DataType == ftTime)
        msOfDay = LoadSlot<int32_t>(arg.Value);
      else
        valid = SplitDateTime(LoadSlot<double>(arg.Value), dayNumber, msOfDay);
      if (!valid && std::isfinite(LoadSlot<double>(arg.Value))) DatabaseError(kOverflow);
      int hour = 0, minute = 0, second = 0, millisecond = 0;
      if (valid) DecodeTimeOfDay(msOfDay, hour, minute, second, millisecond);
      Store<int32_t>(node, node.Function == efHour ? hour : node.Function == efMinute ? minute : second);
      return;
    }
  }
  // Only text results reach this line; the others have already returned, with Value still on their
  // Data, which was sized when the text was parsed.
  node.UseData();
}

}  // namespace davuzi
