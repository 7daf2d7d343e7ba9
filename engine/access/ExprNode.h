// Nodes of a parsed filter expression and the store that owns them. The parser builds the
// tree once per filter text; the evaluator fills each node's value for every record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/FieldType.h"

namespace davuzi {

enum TExprNodeKind : uint8_t { nkField, nkConst, nkFunc, nkOperator };

enum TExprOperator : uint8_t {
  eoNone = 0,
  eoEqual = 3,
  eoNotEqual = 4,
  eoGreater = 5,
  eoLess = 6,
  eoGreaterOrEqual = 7,
  eoLessOrEqual = 8,
  eoNot = 9,
  eoAnd = 10,
  eoOr = 11,
  eoAdd = 12,
  eoSubtract = 13,
  eoMultiply = 14,
  eoDivide = 15,
  eoLike = 17,
  eoIn = 18,
};

enum TExprFunction : uint8_t {
  efNone = 0,
  efUpper = 1,
  efLower = 2,
  efSubstring = 3,
  efTrim = 4,
  efTrimLeft = 5,
  efTrimRight = 6,
  efYear = 7,
  efMonth = 8,
  efDay = 9,
  efHour = 10,
  efMinute = 11,
  efSecond = 12,
  efGetDate = 13,
};

// One node. Values use the evaluator's representation: strings are texts, small integer and
// word 16-bit, integer and auto-increment 32-bit, 64-bit integer 64-bit, float, currency and
// date-time doubles, boolean one byte (0 or 1), date a 32-bit day number, time 32-bit
// milliseconds since midnight.
struct TExprNode {
  TExprNodeKind Kind = nkConst;
  TExprOperator Operator = eoNone;
  TFieldType DataType = ftUnknown;
  // The value buffer: a constant's value, or the result of the last evaluation.
  std::string Data;
  // Field name or function name.
  std::string Name;
  TExprNode* Left = nullptr;
  TExprNode* Right = nullptr;  // null for NOT
  // Function arguments, or the value list of IN.
  std::vector<TExprNode*> Args;
  // Field nodes: the field's index in the record source, its declared size, blob or not.
  bool IsBlobField = false;
  int FieldIndex = -1;
  int32_t FieldSize = 0;
  TExprFunction Function = efNone;
  // String constants: characters before the first '*', or -1.
  int32_t StarPos = -1;

  // Where the current value is after evaluation: into Data, or (text and non-boolean
  // fields) straight into the record buffer. ValueSize is the byte length of a text.
  const char* Value = nullptr;
  size_t ValueSize = 0;

  // Points Value at Data (after Data changed).
  void UseData() {
    Value = Data.data();
    ValueSize = Data.size();
  }
  bool IsStringConstant() const { return Kind == nkConst && DataType == ftString; }
};

// Owns every node of the current expression.
class TExprNodes {
 public:
  TExprNodes() = default;
  TExprNodes(const TExprNodes&) = delete;
  TExprNodes& operator=(const TExprNodes&) = delete;

  // A new node owned by this store.
  TExprNode* NewNode(TExprNodeKind kind, TFieldType dataType);
  void Clear();
  size_t Count() const { return nodes_.size(); }

  TExprNode* Root() const { return root_; }
  void SetRoot(TExprNode* root) { root_ = root; }

  void Swap(TExprNodes& other) noexcept;

 private:
  // Owned flat, so freeing a tree of any depth never recurses.
  std::vector<std::unique_ptr<TExprNode>> nodes_;
  TExprNode* root_ = nullptr;
};

}  // namespace davuzi
