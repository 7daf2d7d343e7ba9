// The filter expression of a table cursor, bound to the table beneath it: the parsed text,
// a record buffer that reads only the fields the expression names (blobs only when one is
// named) straight from the table I/O object, and the candidates an index can give for a
// filter that is only equalities on leading key fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/FilterParser.h"
#include "engine/storage/FieldBuffers.h"
#include "engine/storage/OrderList.h"

namespace davuzi {

class TTinyTableIO;

class TCursorFilter : public IFilterRecordSource {
 public:
  TCursorFilter() : parser_(this) {}
  TCursorFilter(const TCursorFilter&) = delete;
  TCursorFilter& operator=(const TCursorFilter&) = delete;

  // Parses `text` against the fields of `table` (REQUIRES: open). On failure the error goes
  // on and the previous expression stays in force.
  void Parse(TTinyTableIO& table, const std::string& text);
  // Forgets the expression and the table (the cursor closed or the text became empty).
  void Clear();
  bool Parsed() const { return parsed_; }

  // Reads the named fields of entry `position` of `list` and evaluates the expression under
  // `options` (TFilterOption bits). REQUIRES: Parsed().
  bool Accepts(const TOrderList& list, int position, uint8_t options);

  // When the expression is an AND of terms (or one term) of which some are equalities of
  // integer fields with integer constants, and those fields are the leading key fields of
  // an index of the table: true, with `marks[recordNo]` set for every record whose key
  // matches (`marks` may be shorter than the highest record number) and `exact` telling
  // whether the equalities the index checks are the whole expression (else the marked
  // records still need the evaluator). False when no index applies.
  bool IndexCandidates(std::vector<bool>& marks, bool& exact);

  // ---- IFilterRecordSource ----
  bool FindFilterField(std::string_view name, TFilterFieldInfo& info) override;
  const void* FilterFieldData(int index) override;
  void FilterBlobText(int index, std::string& text) override;

 private:
  struct TEquality {
    int FieldNo;
    int64_t Value;
  };
  // The usable equalities among the AND-ed terms of the tree; `rest`: other terms exist.
  void CollectEqualities(const TExprNode* root, std::vector<TEquality>& equalities, bool& rest) const;
  void BindBuffers();

  TFilterParser parser_;
  TTinyTableIO* table_ = nullptr;
  bool parsed_ = false;
  // Table fields the expression names; only these are read.
  std::vector<bool> used_;
  TFieldBuffers buffers_;
};

}  // namespace davuzi
