// The filter parser of a table cursor: the tokens of the filter language and the record
// source through which field operands read the cursor's current record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/access/ExprParser.h"

namespace davuzi {

struct TFilterFieldInfo {
  TFieldType DataType = ftUnknown;
  int Index = -1;
  bool IsBlob = false;
  int32_t DataSize = 0;  // declared size of a string-class field, else 0
};

// What the parser needs of the cursor it filters.
class IFilterRecordSource {
 public:
  virtual ~IFilterRecordSource() = default;

  // Finds a field by name, ASCII letter case ignored; false when there is none.
  virtual bool FindFilterField(std::string_view name, TFilterFieldInfo& info) = 0;

  // The slot of non-blob field `index` in the current record, in the record block's layout:
  // SlotSize(type, DataSize) readable bytes, no alignment required. A string is
  // NUL-terminated UTF-8 (at most DataSize bytes are read); a boolean is handed over as its
  // 16-bit slot, the parser turning it into its one-byte form. nullptr when there is no
  // current record: the field then reads as zero or empty text.
  virtual const void* FilterFieldData(int index) = 0;

  // The value of blob field `index` of the current record as text, into `text` (whose
  // capacity is reused from record to record).
  virtual void FilterBlobText(int index, std::string& text) = 0;
};

class TFilterParser : public TExprParserBase {
 public:
  // `source` (the cursor) outlives the parser; null means a record without fields.
  explicit TFilterParser(IFilterRecordSource* source) : source_(source) {}

  IFilterRecordSource* Source() const { return source_; }

  TFieldType FieldDataType(const std::string& name) override;

 protected:
  void ScanToken(size_t& position) override;
  void BindField(TExprNode& node) override;
  void ReadField(TExprNode& node) override;

 private:
  TFilterFieldInfo FindField(const std::string& name);

  IFilterRecordSource* source_;
};

}  // namespace davuzi
