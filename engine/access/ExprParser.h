// The two bases of the filter parser: the lexer state (TSyntaxParserBase) and the
// recursive-descent grammar with its type checks and the evaluator (TExprParserBase).
// TFilterParser (FilterParser.h) adds the tokens and the record the fields are read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/access/ExprNode.h"

namespace davuzi {

enum TExprToken : uint8_t {
  tkEnd = 0,
  tkIdentifier = 1,  // also AND, OR, NOT, True, False and function names
  tkFieldName = 2,   // [name]
  tkNumber = 3,
  tkString = 4,
  tkLParen = 5,
  tkRParen = 6,
  tkEqual = 7,
  tkNotEqual = 8,
  tkGreaterOrEqual = 9,
  tkLessOrEqual = 10,
  tkGreater = 11,
  tkLess = 12,
  tkPlus = 13,
  tkMinus = 14,  // binary minus; a unary one starts a number
  tkStar = 15,
  tkSlash = 16,
  tkComma = 17,
  tkLike = 19,
  tkIn = 22,
};

// Bits of the cursor's filter options byte handed to Evaluate.
enum TFilterOption : uint8_t { foCaseInsensitive = 0x01, foNoPartialCompare = 0x02 };

// Lexer state: the text, the scan position and the current and previous token.
class TSyntaxParserBase {
 public:
  virtual ~TSyntaxParserBase() = default;

  const std::string& Text() const { return text_; }
  TExprToken Token() const { return token_; }
  TExprToken PrevToken() const { return prevToken_; }
  // The token as written; for a string constant its value, for [name] the name.
  const std::string& TokenString() const { return tokenString_; }

 protected:
  // Skips blanks (codes 1 to 32) and one /* comment */ followed by blanks.
  virtual void SkipBlanks(size_t& position);
  // Reads one token at `position`, setting token_ and tokenString_, and moves past it.
  virtual void ScanToken(size_t& position) = 0;

  void SetText(const std::string& text);
  void NextToken();
  // The current token for messages: in single quotes, or "nothing" at the end.
  std::string TokenName() const;
  // A character for "Invalid filter expression character"; "#0" for a NUL byte.
  static std::string CharName(char c);

  std::string text_;
  size_t position_ = 0;
  size_t tokenStart_ = 0;
  TExprToken token_ = tkEnd;
  TExprToken prevToken_ = tkEnd;
  std::string tokenString_;
};

// The grammar, the type checks and the evaluator over a node store.
class TExprParserBase : public TSyntaxParserBase {
 public:
  // Nested parentheses, function calls and IN lists deeper than this are refused: the
  // parser and the evaluator recurse into them and must not exhaust the stack. Chains of
  // operators ("a OR b OR ...") are no nesting and have no limit: they are built and
  // evaluated in loops.
  static constexpr int kMaxNesting = 256;

  // Parses `text` into a new tree. On success the old nodes are freed; on failure
  // EDatabaseError is raised and the previous tree stays as it was.
  virtual void Parse(const std::string& text);
  // Evaluates the tree for the current record under `options` (TFilterOption bits).
  // A boolean result is returned as it is; any other result passes when it is non-zero or
  // a non-empty text. Raises EDatabaseError when nothing has been parsed, on integer
  // overflow and on division by zero.
  virtual bool Evaluate(uint8_t options);

  const TExprNodes& Nodes() const { return nodes_; }
  TExprNode* Root() const { return nodes_.Root(); }
  uint8_t Options() const { return options_; }

  // The type of a field; raises "Field '%s' not found" for an unknown name.
  virtual TFieldType FieldDataType(const std::string& name) = 0;
  // ftInteger for YEAR, MONTH, DAY, HOUR, MINUTE, SECOND; ftDateTime for GETDATE; else 0.
  virtual int FunctionDataType(const std::string& name);
  // Whether `name` is one of the thirteen functions (case ignored).
  virtual bool IsFunction(const std::string& name);

 protected:
  virtual TExprNode* ParseExpression();
  // Raises "Filter expression incorrectly terminated" unless at the end of the text.
  virtual void CheckEnd();

  // Fills a field node from node.Name: DataType, FieldIndex, FieldSize, IsBlobField.
  // Raises "Field '%s' not found".
  virtual void BindField(TExprNode& node) = 0;
  // Points node.Value at the field's value in the current record (evaluator layout).
  virtual void ReadField(TExprNode& node) = 0;

 private:
  // Operands joined by OR (the whole expression) or AND (a conjunction), left to right.
  TExprNode* ParseConnective(TExprOperator op);
  TExprNode* ParseNegation();
  TExprNode* ParseComparison();
  TExprNode* ParseSum();
  TExprNode* ParseProduct();
  TExprNode* ParsePrimary();
  TExprNode* ParseFunction(const std::string& name);
  TExprNode* ParseInList(TExprNode* left);
  TExprNode* ParseNumber();
  // Reads ( Expression {, Expression} ) after the opening parenthesis into `args`.
  void ParseArgumentList(std::vector<TExprNode*>& args);

  TExprNode* NewConstant(TFieldType dataType);
  TExprNode* NewOperator(TExprOperator op, TFieldType dataType, TExprNode* left,
                         TExprNode* right);

  void EvaluateNode(TExprNode& node);
  // `leftDone`: the left operand was evaluated already (a chain walked bottom up).
  void EvaluateOperator(TExprNode& node, bool leftDone);
  void EvaluateChain(TExprNode& top);
  void EvaluateFunction(TExprNode& node);
  // REQUIRES: the left operand is evaluated.
  void EvaluateArithmetic(TExprNode& node);
  bool Compare(TExprOperator op, const TExprNode& left, const TExprNode& right) const;

  TExprNodes nodes_;
  TExprNodes pending_;  // the tree being built by Parse
  uint8_t options_ = 0;
  double parseMoment_ = 0;  // GETDATE of the current parse
  int nesting_ = 0;
  // Links of the operator chains being evaluated, innermost last.
  std::vector<TExprNode*> chain_;
};

}  // namespace davuzi
