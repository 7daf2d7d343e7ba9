/*
 * Binds a cursor's filter expression to its table and evaluates it one record at a time. While
 * Parse runs, the parser calls FindFilterField back for each field name; that sets table_ first
 * and marks the named fields in used_. BindBuffers then makes record buffers in which only those
 * fields are active. Accepts reads one list entry into the buffers and evaluates the expression,
 * and the evaluator fetches values through FilterFieldData and FilterBlobText. IndexCandidates
 * pulls the integer equalities out of an AND chain, picks the index whose leading key fields they
 * cover, and marks the records in that key range.
 */
#include "engine/access/CursorFilter.h"

#include <algorithm>

#include "engine/process/SameName.h"
#include "engine/storage/TinyTableIO.h"
#include "engine/storage/ValueCompare.h"

namespace davuzi {

namespace {

// A whole-number type is any integer type or ftLargeint.
bool IsWholeNumberType(int type) { return IsIntegerType(type) || type == ftLargeint; }

}  // namespace

void TCursorFilter::Parse(TTinyTableIO& table, const std::string& text) {
  // The parser names the fields it binds through FindFilterField; a failed parse keeps the
  // old tree, so it keeps the old fields too.
  TTinyTableIO* const oldTable = table_;
  // The old flags are moved out here and moved back if parsing fails. buffers_ and parsed_ are
  // left alone until the parse succeeds, so the old expression still evaluates.
  std::vector<bool> oldUsed = std::move(used_);
  table_ = &table;
  // Sets one flag per table field, all false; FindFilterField sets them while the parse runs.
  used_.assign(static_cast<size_t>(table.FieldDefs().Count()), false);
  try {
    parser_.Parse(text);
  } catch (...) {
    table_ = oldTable;
    used_ = std::move(oldUsed);
    throw;
  }
  parsed_ = true;
  // The buffers are rebuilt after each successful parse, so fields named only by the new text are
  // read from now on.
  BindBuffers();
}

void TCursorFilter::Clear() {
  parsed_ = false;
  table_ = nullptr;
  used_.clear();
  buffers_.Clear();
}

void TCursorFilter::BindBuffers() {
  // Makes one buffer per table field. A field is active only when the parse named it; the bounds
  // check keeps a field beyond the end of used_ inactive.
  buffers_ = MakeRecordBuffers(*table_);
  for (int f = 0; f < buffers_.Count(); ++f)
    buffers_.Items(f).SetActive(static_cast<size_t>(f) < used_.size() && used_[static_cast<size_t>(f)]);
}

bool TCursorFilter::Accepts(const TOrderList& list, int position, uint8_t options) {
  // Only the active buffers matter to the evaluator, which reads them back through FilterFieldData
  // and FilterBlobText.
  table_->ReadRecord(buffers_, list, position);
  return parser_.Evaluate(options);
}

// Called by the parser while it parses. The first field whose name matches by SameName wins.
// DataSize is passed on only for string types and is 0 for the others.
bool TCursorFilter::FindFilterField(std::string_view name, TFilterFieldInfo& info) {
  if (table_ == nullptr) return false;
  TTinyFieldDefs& fields = table_->FieldDefs();
  for (int f = 0; f < fields.Count(); ++f) {
    const TTinyFieldDef& def = fields.Items(f);
    if (!SameName(def.Name(), name)) continue;
    info.DataType = static_cast<TFieldType>(def.FieldType);
    info.Index = f;
    info.IsBlob = IsBlobType(def.FieldType);
    info.DataSize = IsStringType(def.FieldType) ? def.DataSize : 0;
    if (static_cast<size_t>(f) < used_.size()) used_[static_cast<size_t>(f)] = true;
    return true;
  }
  return false;
}

const void* TCursorFilter::FilterFieldData(int index) {
  // An index out of range, or an empty slot, gives null.
  if (index < 0 || index >= buffers_.Count()) return nullptr;
  const std::span<uint8_t> slot = buffers_.Items(index).Slot();
  return slot.empty() ? nullptr : slot.data();
}

void TCursorFilter::FilterBlobText(int index, std::string& text) {
  text.clear();
  if (index < 0 || index >= buffers_.Count()) return;
  TOptimBlobStream* stream = buffers_.Items(index).BlobStream();
  if (stream == nullptr) return;
  // The blob is loaded before Memory() is read. text stays empty for an index out of range or a
  // field with no blob stream.
  stream->Load();
  text.assign(reinterpret_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->Size()));
}

// Right is pushed before Left, so Left is popped first and the terms are visited in the order they
// were written.
void TCursorFilter::CollectEqualities(const TExprNode* root, std::vector<TEquality>& equalities, bool& rest) const {
  // AND chains have no length limit: walked with a stack of our own.
  std::vector<const TExprNode*> pending{root};
  rest = false;
  while (!pending.empty()) {
    const TExprNode* node = pending.back();
    pending.pop_back();
    if (node->Kind == nkOperator && node->Operator == eoAnd) {
      pending.push_back(node->Right);
      pending.push_back(node->Left);
      continue;
    }
    const TExprNode* field = node->Left;
    const TExprNode* constant = node->Right;
    // A constant written first is swapped with the field, so both Id = 5 and 5 = Id are
    // recognised. When neither side is a field, the check below rejects the term.
    if (node->Kind == nkOperator && node->Operator == eoEqual && field->Kind != nkField) std::swap(field, constant);
    // Integers compare exactly alike in the evaluator and in an index; texts do not (partial
    // and case-insensitive options). Any other term is left to the evaluator.
    if (node->Kind != nkOperator || node->Operator != eoEqual || field->Kind != nkField ||
        constant->Kind != nkConst || field->IsBlobField || !IsWholeNumberType(field->DataType) ||
        !IsWholeNumberType(constant->DataType)) {
      rest = true;
      continue;
    }
    // The constant's bytes are widened to int64 according to its own integer type.
    equalities.push_back({field->FieldIndex, ReadIntegerValue(constant->DataType, constant->Data.data())});
  }
}

bool TCursorFilter::IndexCandidates(std::vector<bool>& marks, bool& exact) {
  std::vector<TEquality> equalities;
  bool rest = false;
  // Without a parsed expression there is nothing to collect, so the answer is false.
  if (!parsed_) return false;
  CollectEqualities(parser_.Root(), equalities, rest);
  if (equalities.empty()) return false;
  // The index whose leading key fields the equalities cover the furthest.
  TTinyIndexDefs& indexes = table_->IndexDefs();
  int best = -1;
  size_t bestCount = 0;
  // count is the length of the index's leading key run that has an equality on every field. For
  // example, keys (2, 5, 7) with equalities on fields 2 and 7 give count 1, because field 5 breaks
  // the run. A strict > keeps the first index on a tie.
  for (int k = 0; k < indexes.Count(); ++k) {
    const std::vector<int32_t>& keys = indexes.Items(k).FieldIdxes;
    size_t count = 0;
    while (count < keys.size() &&
           std::any_of(equalities.begin(), equalities.end(), [&](const TEquality& e) { return e.FieldNo == keys[count]; }))
      ++count;
    if (count > bestCount) {
      best = k;
      bestCount = count;
    }
  }
  // No index starts with a field that has an equality, so no index applies.
  if (best < 0) return false;
  const std::vector<int32_t>& keys = indexes.Items(best).FieldIdxes;
  TFieldBuffers key = MakeRecordBuffers(*table_);
  marks.clear();
  // The terms the index does not check are left to the evaluator.
  exact = !rest;
  for (const TEquality& e : equalities)
    if (std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(bestCount), e.FieldNo) ==
        keys.begin() + static_cast<std::ptrdiff_t>(bestCount))
      exact = false;
  // For each covered key field, all its equalities must agree. For example, Id = 3 AND Id = 4
  // returns true with marks left empty, and so does a value the field cannot hold.
  for (size_t i = 0; i < bestCount; ++i) {
    int64_t value = 0;
    bool first = true;
    for (const TEquality& e : equalities) {
      if (e.FieldNo != keys[i]) continue;
      // Two different values for one field: nothing matches.
      if (!first && e.Value != value) return true;
      value = e.Value;
      first = false;
    }
    // A value the field cannot hold matches no record.
    if (!key.Items(keys[i]).SetInteger(value)) return true;
  }
  // The order list of index k is number k + 1, and it is loaded before it is read.
  table_->LoadOrderList(best + 1, false);
  const TOrderList& list = table_->OrderList(best + 1);
  const int keyCount = static_cast<int>(bestCount);
  // The two searches differ only in the fifth argument and give the first and the last entries
  // matching keyCount key fields. A nonzero Comparison means no entry matches, so true is returned
  // with no marks.
  const TSearchResult from = table_->SearchKeyEx(key, list, false, keyCount, true, best);
  if (from.Comparison != 0) return true;
  const TSearchResult to = table_->SearchKeyEx(key, list, false, keyCount, false, best);
  if (to.Comparison != 0 || to.Position < from.Position) return true;
  for (int p = from.Position; p <= to.Position; ++p) {
    const auto recordNo = static_cast<size_t>(list[static_cast<size_t>(p)].RecordNo);
    // marks grows only up to the highest record number found, so callers must treat entries past
    // its end as unmarked.
    if (recordNo >= marks.size()) marks.resize(recordNo + 1, false);
    marks[recordNo] = true;
  }
  return true;
}

}  // namespace davuzi
