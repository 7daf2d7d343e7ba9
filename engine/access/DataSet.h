// The generic dataset layer the table cursor derives from: states, a ring of record buffers
// kept in step with the cursor below, navigation, editing, bookmarks, field objects,
// calculated fields, Before/After events and notification of data sources.
//
// How a derived cursor plugs in: it implements the hooks under "The cursor" below.
// The layer owns the record buffers (TRecordBuffer) and asks the cursor for the record
// data each holds (CreateRecordData); it keeps the visible window of records in
// buffers [0, recordCount) with the active record among them, and moves the cursor only
// through InternalFirst/InternalLast/GetRecord/InternalSetToRecord. Edit, post, delete and
// record-number queries first put the cursor on the ACTIVE buffer's record, and the active
// buffer is handed to the hook, so a window of several buffers never writes into another
// record. Calculated fields live in the layer's part of the buffer and never reach the
// cursor.
//
// Errors are EDatabaseError with "<dataset name>: <message>" (ComponentMessage).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/access/Component.h"
#include "engine/access/Field.h"
#include "engine/process/DatabaseError.h"
#include "engine/process/Stream.h"

namespace davuzi {

class TDataSource;
class TDataLink;

enum TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue
};
enum TDataEvent {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode
};
enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
// Where a buffer stands: on a record, a new record (inserted before the bookmarked one),
// or the sentinels before the first / after the last record.
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataAction { daFail, daAbort, daRetry };

// A record's identity in the cursor: its record number (from 0); a negative one is "no
// bookmark", so every record of a file can be bookmarked.
class TBookmark {
 public:
  TBookmark() = default;
  explicit TBookmark(int32_t recordNo) : recordNo_(recordNo) {}
  bool Empty() const { return recordNo_ < 0; }
  int32_t RecordNo() const { return recordNo_; }
  bool operator==(const TBookmark&) const = default;

 private:
  int32_t recordNo_ = -1;
};

// The cursor's own part of a record buffer (its field slots, blob streams, table buffers).
class TRecordData {
 public:
  virtual ~TRecordData() = default;
};

// One record buffer: the cursor's data, the calculated-field values (a null flag byte and
// the value per calculated field) and the bookmark with its flag.
class TRecordBuffer {
 public:
  TRecordBuffer(std::unique_ptr<TRecordData> data, int32_t calcSize)
      : data_(std::move(data)), calc_(static_cast<size_t>(calcSize)) {}
  TRecordData* Data() const { return data_.get(); }
  // The cursor's data as its own type. REQUIRES: created by that cursor.
  template <typename T>
  T& DataAs() const { return static_cast<T&>(*data_); }
  uint8_t* CalcArea() { return calc_.data(); }
  void ClearCalcArea() { std::fill(calc_.begin(), calc_.end(), uint8_t{0}); }

  TBookmark Bookmark;
  TBookmarkFlag Flag = bfCurrent;

 private:
  std::unique_ptr<TRecordData> data_;
  std::vector<uint8_t> calc_;
};

using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* dataSet, const EDatabaseError& error, TDataAction& action)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner = nullptr);
  // REQUIRES: a derived class closes in its own destructor (closing calls its hooks).
  ~TDataSet() override;

  // ---- State ----
  TDataSetState State() const { return state_; }
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool value);
  // Raises BeforeOpen, opens the cursor, creates default fields when none were declared,
  // reads the first records and raises AfterOpen. On failure the dataset stays closed.
  void Open() { SetActive(true); }
  // Discards an edit in progress, closes the cursor, frees the buffers and the fields made
  // on open.
  void Close() { SetActive(false); }
  bool Modified() const { return modified_; }

  // ---- Navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to `distance` records; returns the distance moved. Hitting the end sets Eof
  // (Bof going back).
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return Active() && recordCount_ == 0; }
  // 0 while closed.
  int32_t RecordCount();
  // Record number of the active record; 0 while closed.
  int32_t RecNo();
  // Finishes an edit and moves there; values below 1, above RecordCount or equal to RecNo
  // are ignored.
  void SetRecNo(int32_t value);
  // Empty when there is no current record.
  TBookmark GetBookmark();
  // Raises "Bookmark not found" (from the cursor) when the record is gone.
  void GotoBookmark(const TBookmark& bookmark);
  // Default: false; a cursor that can check says whether the record is there.
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // Reloads the cursor and keeps the active position where the cursor allows.
  void Refresh();
  // Stops notifications to data sources; the matching EnableControls sends one change.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }

  // ---- Editing ----
  void Edit();
  void Insert();
  void Append();
  // REQUIRES: edit or insert mode ("Dataset not in edit or insert mode"). On failure the
  // dataset stays in its mode with the buffer as it was typed.
  void Post();
  // Leaves edit or insert mode and reads the record again; nothing in browse mode.
  void Cancel();
  // Raises "No records" on an empty dataset; in insert mode cancels the new record.
  void Delete();
  // Append / Insert, assign `values` to the fields in field order (null clears), Post.
  // Too many values, or a value a field refuses, cancels the new record and raises.
  void AppendRecord(const std::vector<TValue>& values) { AddRecord(values, true); }
  void InsertRecord(const std::vector<TValue>& values) { AddRecord(values, false); }
  // Posts a modified record, cancels an unmodified one; in set-key mode posts.
  void CheckBrowseMode();
  // Tells data links to write their controls' values into the fields.
  void UpdateRecord();
  bool CanModify() { return Active() && GetCanModify(); }

  // ---- Filters and searches ----
  // Seams a cursor overrides: by default there is no filter ("Operation not supported" for
  // switching one on) and searches are not supported.
  virtual bool Filtered() const { return false; }
  virtual void SetFiltered(bool value);
  // The next / prior record (from the start / end when `restart`) that the filter accepts.
  virtual bool FindRecord(bool restart, bool goForward);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  // `keyFields` separated by ";", one value per field.
  virtual bool Locate(const std::string& keyFields, const std::vector<TValue>& keyValues, bool caseInsensitive,
                      bool partialKey);
  // Null when no record matches.
  virtual TValue Lookup(const std::string& keyFields, const std::vector<TValue>& keyValues,
                        const std::string& resultFields);

  // ---- Fields ----
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // REQUIRES: 0 <= index < FieldCount().
  TField* Fields(int index) const { return fields_.at(static_cast<size_t>(index)).get(); }
  TField* FindField(std::string_view fieldName) const;
  // Raises "Field '%s' not found".
  TField* FieldByName(std::string_view fieldName) const;
  // A persistent field (possibly only some of the table's, plus calculated ones); only while
  // closed. Returns the field, now owned by the dataset.
  TField* AddField(std::unique_ptr<TField> field);
  // Removes the persistent fields; only while closed.
  void ClearFields();
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  bool DefaultFields() const { return defaultFields_; }
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }

  // ---- Used by fields and blob streams ----
  // Whether the current state selects a record buffer fields can be read from.
  bool HasRecordBuffer() { return GetActiveRecBuf() != nullptr; }
  // Slot bytes of `field` from the buffer the state selects; false when it has no value.
  bool GetFieldData(TField* field, void* buffer);
  // The slot bytes of `field` in the buffer the state selects, lent without a copy and valid
  // until the dataset next moves or changes; null when there is no value or the cursor does
  // not lend its bytes (GetFieldData copies them then).
  const uint8_t* PeekFieldData(TField* field);
  // A blob field's whole value in the buffer the state selects, lent without a copy (loaded
  // first when due) and valid until the dataset next moves or changes; false when the cursor
  // does not lend it (CreateBlobStream reads it then).
  bool PeekBlobData(TField* field, std::span<const uint8_t>& value);
  // Writes slot bytes (null: no value) and raises the field-change notice.
  void SetFieldData(TField* field, const void* buffer);
  // REQUIRES for a write mode: edit or insert mode. Read mode without a current record
  // gives an empty stream.
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  // Raises "Dataset not in edit or insert mode" unless `field` may be written now.
  void CheckFieldWritable(const TField* field) const;
  // A field's value changed outside SetFieldData (a blob stream wrote it).
  void FieldChanged(TField* field) { DataEvent(deFieldChange, field); }

  // ---- Links ----
  // The source this dataset follows (its master), or null.
  virtual TDataSource* DataSource() { return nullptr; }
  // True when `source` reaches this dataset through a chain of masters.
  bool IsLinkedTo(TDataSource* source);
  int BufferCount() const { return bufferCount_; }
  // Records held in the window and the active one among them (for data links).
  int BufferedRecords() const { return recordCount_; }
  int ActiveRecord() const { return activeRecord_; }

  // ---- Events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

 protected:
  // ======== The cursor: hooks a derived class implements ========
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  // Reads the record at the cursor (gmCurrent), or moves one step and reads. On grOK the
  // cursor has filled its data and the buffer's Bookmark; the layer then sets the flag to
  // bfCurrent and computes the calculated fields. On grError with `check`, raises (the
  // cursor's "No records").
  virtual TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool check) = 0;
  // The cursor's part of a new buffer; freed with the buffer.
  virtual std::unique_ptr<TRecordData> CreateRecordData() = 0;
  // Empties the cursor's part of a buffer for a new record.
  virtual void InitRecordData(TRecordBuffer& buffer) = 0;
  // Data fields only: slot bytes into `value` (may be null to ask whether there is one).
  virtual bool GetFieldData(const TRecordBuffer& buffer, TField* field, void* value) = 0;
  // Data fields only: `value` null means "no value".
  virtual void SetFieldData(TRecordBuffer& buffer, TField* field, const void* value) = 0;
  // Data fields only: where `buffer` holds the field's slot bytes, or null (default) to have
  // them copied through GetFieldData.
  virtual const uint8_t* FieldSlot(const TRecordBuffer&, TField*) { return nullptr; }
  // Blob fields only: the whole value `buffer` holds, or false (default) to have it read
  // through CreateBlobStream.
  virtual bool BlobValue(TRecordBuffer&, TField*, std::span<const uint8_t>&) { return false; }
  // Default: "General error".
  virtual std::unique_ptr<TStream> CreateBlobStream(TRecordBuffer& buffer, TField* field, TBlobStreamMode mode);
  // Positions before the first / after the last record.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual int32_t GetRecordCount() = 0;
  // Record number of the cursor's record; 0 when there is none.
  virtual int32_t GetRecNo() = 0;
  // Positions on record number `value`. REQUIRES: 1 <= value <= RecordCount.
  virtual void InternalSetRecNo(int32_t value) = 0;
  // Raises "Bookmark not found" when there is no such record.
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  // Default: go to the buffer's bookmark.
  virtual void InternalSetToRecord(TRecordBuffer& buffer) { InternalGotoBookmark(buffer.Bookmark); }
  // Post in insert state: writes the new record of `buffer`; `append` puts it at the end,
  // else before the record the buffer's bookmark names (at the start for bfBOF). On
  // success the cursor stands on the new record, or where its order puts the cursor.
  virtual void InternalAddRecord(TRecordBuffer& buffer, bool append) = 0;
  // Post in edit state: writes `buffer` over its record.
  // REQUIRES: the cursor stands on the record of `buffer` (the layer put it there).
  virtual void InternalPost(TRecordBuffer& buffer) = 0;
  // REQUIRES: the cursor stands on the record of `buffer`.
  virtual void InternalDelete(TRecordBuffer& buffer) = 0;
  virtual void InternalRefresh() = 0;
  virtual bool GetCanModify() { return true; }
  // Nothing by default; a cursor may prepare or undo what Edit/Insert/Cancel need.
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  // Called inside a catch block with an error the layer cannot raise because another one is
  // on its way (closing after a failed open failed too); default: drop it.
  virtual void InternalHandleException() {}

  // ======== Helpers for a derived class ========
  // The buffer field values are read from and written to in the current state: browse —
  // the active buffer unless empty; edit, insert, new value — the active buffer; calculated
  // fields — the buffer being calculated; filter — the one SetFilterBuffer gave; set key — none here
  // (a cursor with key buffers overrides); inactive — none.
  virtual TRecordBuffer* GetActiveRecBuf();
  TRecordBuffer* ActiveBuffer() const { return recordCount_ > 0 ? buffers_[static_cast<size_t>(activeRecord_)].get() : nullptr; }
  // A buffer of the same shape as the ring's, for filters and searches.
  std::unique_ptr<TRecordBuffer> AllocRecordBuffer();
  void SetFilterBuffer(TRecordBuffer* buffer) { filterBuffer_ = buffer; }
  // Fields from the definitions when none are declared, then each data field's number and
  // every calculated field's place. Idempotent while open; InternalOpen may call them
  // early (after filling FieldDefs), else Open does.
  void CreateFields();
  void BindFields();
  // Enters a temporary state (calc fields, filter, set key) and leaves it.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  // Computes the calculated fields of `buffer` (OnCalcFields in the calc-fields state).
  void GetCalcFields(TRecordBuffer& buffer);
  // Rebuilds the window around the cursor's record: `exact` requires that record, else the
  // next or prior one is taken; `center` puts it in the middle of the window.
  void Resync(bool exact, bool center);
  // The cursor moved on its own: the next buffer operation repositions it.
  void CursorPosChanged() { currentRecord_ = -1; }
  // Puts the cursor back on the active buffer's record.
  void UpdateCursorPos();
  // The scroll events, for a cursor's own moves (key searches, Locate).
  void DoBeforeScroll() { Fire(BeforeScroll); }
  void DoAfterScroll() { Fire(AfterScroll); }
  void DataEvent(TDataEvent event, const void* info = nullptr, int distance = 0);
  [[noreturn]] void Error(const std::string& message) const;
  void CheckActive() const;
  void CheckInactive() const;
  void CheckCanModifyNow();
  void CheckNotBusy() const;

 private:
  friend class TDataSource;
  friend class TDataLink;

  void OpenCursor();
  void CloseCursor();
  void SetState(TDataSetState value);
  void SetBufferCount(int value);
  void UpdateBufferCount();
  void ClearBuffers();
  void ActivateBuffers();
  void MoveBuffer(int from, int to);
  void SetCurrentRecord(int index);
  TGetResult FetchRecord(TRecordBuffer& buffer, TGetMode mode, bool check);
  bool GetNextRecord(int& shift);
  bool GetPriorRecord(int& shift);
  void GetNextRecords();
  // Returns how far the held records' indices moved.
  int GetPriorRecords();
  void FillFromStart();
  void BeginInsertAppend();
  void EndInsertAppend();
  void InitRecord(TRecordBuffer& buffer);
  void SetFields(const std::vector<TValue>& values);
  void AddRecord(const std::vector<TValue>& values, bool append);
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& onError);
  void DoPost();
  void DoDelete();
  void DoEdit() { InternalEdit(); }
  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(this);
  }
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);

  TDataSetState state_ = dsInactive;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool autoCalcFields_ = true;
  bool defaultFields_ = false;
  bool fieldsBound_ = false;
  // buffers_[0, recordCount_) hold the window in cursor order; one more buffer than
  // bufferCount_ exists so a record can be fetched before the window shifts.
  std::vector<std::unique_ptr<TRecordBuffer>> buffers_;
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  // The buffer whose record the cursor stands on, or -1 when unknown.
  int currentRecord_ = -1;
  int32_t calcFieldsSize_ = 0;
  int calcFieldCount_ = 0;
  TRecordBuffer* calcBuffer_ = nullptr;
  TRecordBuffer* filterBuffer_ = nullptr;
  int disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  bool disabledChange_ = false;
  std::vector<std::unique_ptr<TField>> fields_;
  TFieldDefs fieldDefs_;
  std::vector<TDataSource*> dataSources_;
};

// Framework messages of the dataset layer.
inline constexpr const char* kSDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* kSDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* kSDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* kSNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* kSNoRecords = "No records";
inline constexpr const char* kSBookmarkNotFound = "Bookmark not found";
inline constexpr const char* kSGeneralError = "General error";
inline constexpr const char* kSFieldNotFound = "Field '%s' not found";
inline constexpr const char* kSCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* kSNotSupported = "Operation not supported";
inline constexpr const char* kSBusy = "Cannot move, change or close the dataset while it calculates fields or filters records";

}  // namespace davuzi
