// A dataset over a vector of records, implementing every hook of the dataset layer the way
// the table cursor does (a position in a list, -1 before the first record, the record number
// as bookmark). The dataset-layer tests drive the layer through it.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/DataSet.h"
#include "engine/access/DataSource.h"
#include "engine/storage/FieldValue.h"

namespace davuzi::testing {

// Holds records as TRow entries in Rows and keeps a cursor position_ into that vector, -1 before
// the first record and Rows.size() after InternalLast. GetRecord moves position_ and copies the
// row's values into the layer's record buffer, with the row's RecordNo as the bookmark. Post, add
// and delete check the buffer against the current row, call BeforeWrite and only then change Rows;
// Reads and Writes count successful fetches and changes. Blob values are never read through
// GetFieldData: a TBlobStream opened on the buffer copies each write straight back into that
// buffer. Record numbers come from one counter shared by MakeRow and InternalAddRecord.
class TMemoryDataSet : public TDataSet {
 public:
  // One stored record: its number and one byte string per field definition (slot bytes, or
  // the whole value of a blob field).
  struct TRow {
    // Serves as the bookmark and as the match key for CurrentRow and IndexOf.
    int32_t RecordNo = 0;
    // Indexed by FieldNo() - 1, in the order of defs_.
    std::vector<std::vector<uint8_t>> Values;
  };

  TMemoryDataSet(std::vector<TFieldDef> defs, TComponent* owner = nullptr) : TDataSet(owner), defs_(std::move(defs)) {}
  // The close runs here because TDataSet's destructor would no longer reach this class's
  // InternalClose.
  ~TMemoryDataSet() override {
    BeginDestroy();
    if (Active()) Close();
  }

  std::vector<TRow> Rows;
  bool ReadOnly = false;
  // Called before every write reaches Rows; may throw to make the write fail.
  std::function<void()> BeforeWrite;
  // Called when an edit starts; may throw as a record lock would.
  std::function<void()> LockRecord;
  TDataSource* Master = nullptr;
  int Position() const { return position_; }

  // The records' values of field `index` as text, in list order (for comparing with a model).
  std::vector<std::string> Column(int index) const {
    std::vector<std::string> values;
    for (const TRow& row : Rows) {
      const auto& bytes = row.Values[static_cast<size_t>(index)];
      values.push_back(ValueText(defs_[static_cast<size_t>(index)].DataType, bytes.data(), bytes.size()));
      // String fields show their stored text in place of ValueText's rendering.
      if (IsStringType(defs_[static_cast<size_t>(index)].DataType)) values.back() = std::string(ReadTextValue(bytes.data(), bytes.size()));
    }
    return values;
  }
  // A record as a row, for filling Rows directly.
  TRow MakeRow(const std::vector<std::vector<uint8_t>>& values) { return TRow{++lastRecordNo_, values}; }
  std::vector<uint8_t> EmptyValue(int index) const {
    const TFieldDef& def = defs_[static_cast<size_t>(index)];
    // GetFieldData and SetFieldData copy exactly this many bytes, so the slot size fixes the width
    // of every later copy.
    return IsBlobType(def.DataType) ? std::vector<uint8_t>() : std::vector<uint8_t>(static_cast<size_t>(SlotSize(def.DataType, def.Size)));
  }

  bool BookmarkValid(const TBookmark& bookmark) override { return Active() && IndexOf(bookmark) >= 0; }
  using TDataSet::ActiveBuffer;
  using TDataSet::Resync;

 protected:
  struct TRecord : TRecordData {
    std::vector<std::vector<uint8_t>> Values;
  };

  // A blob value opened for writing copies each write back into its buffer.
  class TBlobStream : public TMemoryStream {
   public:
    // In write mode the stream starts empty and the buffer's value is cleared at once, so merely
    // opening for write empties the field.
    TBlobStream(TMemoryDataSet& dataSet, TField* field, std::vector<uint8_t>& value, TBlobStreamMode mode)
        : TMemoryStream(mode == bmWrite ? std::vector<uint8_t>() : value), dataSet_(dataSet), field_(field), value_(value), mode_(mode) {
      if (mode == bmWrite) {
        value_.clear();
        dataSet_.FieldChanged(field_);
      }
    }
    int64_t Write(const void* buffer, int64_t count) override {
      const int64_t written = TMemoryStream::Write(buffer, count);
      // Each write replaces the whole value with the stream's bytes, keeping the buffer current
      // after every call.
      if (mode_ != bmRead) {
        value_ = Bytes();
        dataSet_.FieldChanged(field_);
      }
      return written;
    }

   private:
    TMemoryDataSet& dataSet_;
    TField* field_;
    // Refers into the record buffer's Values, so the stream must not outlive that buffer.
    std::vector<uint8_t>& value_;
    TBlobStreamMode mode_;
  };

  void InternalOpen() override {
    if (FailOpen) Error("Table 'Memory' not found");
    FieldDefs().Clear();
    for (const TFieldDef& def : defs_) FieldDefs().Add(def.Name, def.DataType, def.Size, def.Required);
    position_ = -1;
    open_ = true;
  }
  void InternalClose() override {
    // Cleared before FailClose throws, so the cursor reads as closed even when closing fails.
    open_ = false;
    if (FailClose) Error("Close failed");
  }
  void InternalHandleException() override { ++HandledErrors; }
  bool IsCursorOpen() const override { return open_; }

  TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool check) override {
    const int count = static_cast<int>(Rows.size());
    // With no rows every mode ends here, gmCurrent included, and position_ is left unchanged.
    if (count == 0) return grEOF;
    switch (mode) {
      case gmCurrent:
        if (position_ < 0 || position_ >= count) {
          if (check) Error(kSNoRecords);
          return grError;
        }
        break;
      case gmNext:
        // At the last row nothing moves: with 3 rows and position_ 2, gmNext returns grEOF and
        // position_ stays 2.
        if (position_ >= count - 1) return grEOF;
        ++position_;
        break;
      case gmPrior:
        if (position_ <= 0) return grBOF;
        --position_;
        break;
    }
    // Counts only fetches that return grOK.
    ++Reads;
    const TRow& row = Rows[static_cast<size_t>(position_)];
    buffer.DataAs<TRecord>().Values = row.Values;
    buffer.Bookmark = TBookmark(row.RecordNo);
    return grOK;
  }
  std::unique_ptr<TRecordData> CreateRecordData() override {
    auto record = std::make_unique<TRecord>();
    for (int i = 0; i < static_cast<int>(defs_.size()); ++i) record->Values.push_back(EmptyValue(i));
    return record;
  }
  void InitRecordData(TRecordBuffer& buffer) override {
    auto& values = buffer.DataAs<TRecord>().Values;
    for (int i = 0; i < static_cast<int>(defs_.size()); ++i) values[static_cast<size_t>(i)] = EmptyValue(i);
  }
  bool GetFieldData(const TRecordBuffer& buffer, TField* field, void* value) override {
    if (IsBlobType(field->DataType())) Error(kSGeneralError);
    const auto& bytes = buffer.DataAs<TRecord>().Values[static_cast<size_t>(field->FieldNo() - 1)];
    // A null `value` copies nothing; the call still returns true.
    if (value != nullptr) std::memcpy(value, bytes.data(), bytes.size());
    return true;
  }
  void SetFieldData(TRecordBuffer& buffer, TField* field, const void* value) override {
    if (IsBlobType(field->DataType())) Error(kSGeneralError);
    auto& bytes = buffer.DataAs<TRecord>().Values[static_cast<size_t>(field->FieldNo() - 1)];
    if (value != nullptr) std::memcpy(bytes.data(), value, bytes.size());
  }
  std::unique_ptr<TStream> CreateBlobStream(TRecordBuffer& buffer, TField* field, TBlobStreamMode mode) override {
    auto& value = buffer.DataAs<TRecord>().Values[static_cast<size_t>(field->FieldNo() - 1)];
    return std::make_unique<TBlobStream>(*this, field, value, mode);
  }
  void InternalFirst() override { position_ = -1; }
  // One past the end, so the next gmPrior lands on the last row: with 3 rows, 3 becomes 2.
  void InternalLast() override { position_ = static_cast<int>(Rows.size()); }
  int32_t GetRecordCount() override { return static_cast<int32_t>(Rows.size()); }
  int32_t GetRecNo() override {
    if (Rows.empty()) return 0;
    // Before the first record the number is still 1; only an empty list gives 0.
    return position_ < 0 ? 1 : position_ + 1;
  }
  // No range check is made: 1 gives position 0.
  void InternalSetRecNo(int32_t value) override { position_ = value - 1; }
  void InternalGotoBookmark(const TBookmark& bookmark) override {
    const int index = IndexOf(bookmark);
    if (index < 0) Error(kSBookmarkNotFound);
    position_ = index;
  }
  void InternalAddRecord(TRecordBuffer& buffer, bool append) override {
    // Appends and buffers with other flags go to the end; bfBOF goes to the front, and bfInserted
    // goes in before the row that holds the buffer's bookmark.
    int at = static_cast<int>(Rows.size());
    if (!append && buffer.Flag == bfBOF) at = 0;
    if (!append && buffer.Flag == bfInserted) {
      at = IndexOf(buffer.Bookmark);
      if (at < 0) Error(kSBookmarkNotFound);
    }
    // The place is settled first, and the hook runs before the insert, so a throw leaves Rows and
    // position_ unchanged.
    if (BeforeWrite) BeforeWrite();
    Rows.insert(Rows.begin() + at, TRow{++lastRecordNo_, buffer.DataAs<TRecord>().Values});
    ++Writes;
    position_ = at;
  }
  void InternalPost(TRecordBuffer& buffer) override {
    // The match is checked before BeforeWrite, so a mismatch fails even when no hook is set.
    TRow& row = CurrentRow(buffer);
    if (BeforeWrite) BeforeWrite();
    row.Values = buffer.DataAs<TRecord>().Values;
    ++Writes;
  }
  void InternalDelete(TRecordBuffer& buffer) override {
    CurrentRow(buffer);
    if (BeforeWrite) BeforeWrite();
    Rows.erase(Rows.begin() + position_);
    ++Writes;
    // Deleting the last row steps back: with 3 rows, deleting at 2 leaves position_ 1, and
    // deleting the only row leaves -1.
    if (position_ == static_cast<int>(Rows.size())) --position_;
  }
  void InternalRefresh() override {}
  void InternalEdit() override {
    if (LockRecord) LockRecord();
  }
  bool GetCanModify() override { return !ReadOnly; }
  TDataSource* DataSource() override { return Master; }

 public:
  bool FailOpen = false;
  bool FailClose = false;
  int HandledErrors = 0;
  int Reads = 0;
  int Writes = 0;

 private:
  int IndexOf(const TBookmark& bookmark) const {
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Rows[i].RecordNo == bookmark.RecordNo()) return static_cast<int>(i);
    return -1;
  }
  // The record the cursor stands on must be the buffer's: the layer put it there.
  TRow& CurrentRow(const TRecordBuffer& buffer) {
    // The cursor must stand on a row, and that row must carry the buffer's bookmark.
    if (position_ < 0 || position_ >= static_cast<int>(Rows.size()) || Rows[static_cast<size_t>(position_)].RecordNo != buffer.Bookmark.RecordNo())
      Error("Record not found");
    return Rows[static_cast<size_t>(position_)];
  }

  std::vector<TFieldDef> defs_;
  int position_ = -1;
  bool open_ = false;
  // Never lowered, so a deleted record's number is not given out again.
  int32_t lastRecordNo_ = 0;
};

}  // namespace davuzi::testing
