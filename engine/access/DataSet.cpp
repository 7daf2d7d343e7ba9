/*
 * A generic dataset over a cursor that derived classes supply through the Internal* hooks and
 * GetRecord. It keeps a window of bufferCount_ record buffers plus one more at index recordCount_,
 * which receives each fetch. activeRecord_ indexes the row shown and currentRecord_ the row the
 * cursor stands on, with -1 meaning not known. Navigation fills the window through GetNextRecord
 * and GetPriorRecord and reports to the data sources through DataEvent, passing how far existing
 * rows moved. Editing runs from Edit, Insert or Append to Post or Cancel, and CheckOperation
 * retries failed steps. Field reads and writes go to the active, calculation or filter buffer
 * according to state_.
 */
#include "engine/access/DataSet.h"

#include <algorithm>
#include <cstring>

#include "engine/access/DataSource.h"
#include "engine/process/SameName.h"

namespace davuzi {

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
  BeginDestroy();
  // The derived part is gone: sources must not call back into the hooks.
  const std::vector<TDataSource*> sources = std::move(dataSources_);
  // Moving the list out leaves dataSources_ empty while each source is told, so any removal a
  // source makes meanwhile cannot disturb this loop.
  for (TDataSource* source : sources) source->DataSetDestroyed();
}

// Every error message is prefixed with the component's name through ComponentMessage.
void TDataSet::Error(const std::string& message) const { throw EDatabaseError(ComponentMessage(Name(), message)); }

void TDataSet::CheckActive() const {
  if (!Active()) Error(kSDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (Active()) Error(kSDataSetOpen);
}

void TDataSet::CheckNotBusy() const {
  // OnCalcFields and filter handlers run while a record is being read into a buffer; moving
  // or closing then would pull the buffers away under that read.
  if (state_ == dsCalcFields || state_ == dsFilter) Error(kSBusy);
}

void TDataSet::CheckCanModifyNow() {
  if (!GetCanModify()) Error(kSDataSetReadOnly);
}

// ---------------------------------------------------------------- open and close

void TDataSet::SetActive(bool value) {
  // Asking for the current state returns before the busy check, so it is allowed even inside a
  // handler.
  if (value == Active()) return;
  CheckNotBusy();
  if (value) {
    Fire(BeforeOpen);
    try {
      OpenCursor();
    } catch (...) {
      // A failed open closes whatever was opened. An error raised by that cleanup goes to
      // InternalHandleException, and the original error is the one rethrown.
      try {
        CloseCursor();
      } catch (...) {
        InternalHandleException();
      }
      throw;
    }
    SetState(dsBrowse);
    Fire(AfterOpen);
  } else {
    Fire(BeforeClose);
    // An edit in progress is discarded: closing never writes.
    SetState(dsInactive);
    CloseCursor();
    Fire(AfterClose);
  }
}

// The order matters. BindFields computes calcFieldsSize_, which AllocRecordBuffer needs, and
// UpdateBufferCount does nothing until the fields are bound.
void TDataSet::OpenCursor() {
  InternalOpen();
  CreateFields();
  BindFields();
  UpdateBufferCount();
  FillFromStart();
}

void TDataSet::CloseCursor() {
  state_ = dsInactive;
  if (IsCursorOpen()) InternalClose();
  buffers_.clear();
  bufferCount_ = 0;
  ClearBuffers();
  // Only fields created automatically are dropped; fields the user added stay for the next open.
  if (defaultFields_) fields_.clear();
  defaultFields_ = false;
  fieldsBound_ = false;
  modified_ = false;
}

void TDataSet::CreateFields() {
  // When the user added any fields, those are the only ones used, and no default fields are made.
  if (fieldsBound_ || !fields_.empty()) return;
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    const TFieldDef& def = fieldDefs_.Items(i);
    AddField(CreateField(def.Name, def.DataType, def.Size));
  }
  defaultFields_ = true;
}

void TDataSet::BindFields() {
  if (fieldsBound_) return;
  calcFieldsSize_ = 0;
  calcFieldCount_ = 0;
  for (auto& field : fields_) {
    if (field->Calculated()) {
      if (IsBlobType(field->DataType())) Error(FormatText("Field '%s' cannot be calculated", {field->FieldName()}));
      field->fieldNo_ = 0;
      field->calcOffset_ = calcFieldsSize_;
      // Each calculated field takes one flag byte plus its data. For example, sizes 4 and 8 get
      // offsets 0 and 5, and calcFieldsSize_ becomes 14.
      calcFieldsSize_ += 1 + field->DataSize();
      ++calcFieldCount_;
      continue;
    }
    const int defIndex = fieldDefs_.IndexOf(field->FieldName());
    if (defIndex < 0) Error(FormatText(kSFieldNotFound, {field->FieldName()}));
    const TFieldDef& def = fieldDefs_.Items(defIndex);
    if (def.DataType != field->DataType())
      Error(FormatText("Type mismatch for field '%s', expecting: %s actual: %s",
                       {field->FieldName(), FieldTypeName(field->DataType()), FieldTypeName(def.DataType)}));
    // fieldNo_ counts from 1; 0 marks a calculated field.
    field->fieldNo_ = defIndex + 1;
    field->SetSize(def.Size);
  }
  // Each field gets a scratch area of at least 8 bytes.
  for (auto& field : fields_) field->scratch_.assign(static_cast<size_t>(std::max(field->DataSize(), 8)), 0);
  fieldsBound_ = true;
}

TField* TDataSet::AddField(std::unique_ptr<TField> field) {
  CheckInactive();
  if (field == nullptr) return nullptr;
  if (FindField(field->FieldName()) != nullptr) Error(FormatText("Duplicate field name '%s'", {field->FieldName()}));
  if (field->dataSet_ != nullptr) Error(FormatText("Field '%s' belongs to another dataset", {field->FieldName()}));
  field->dataSet_ = this;
  field->index_ = FieldCount();
  fields_.push_back(std::move(field));
  return fields_.back().get();
}

void TDataSet::ClearFields() {
  CheckInactive();
  fields_.clear();
  defaultFields_ = false;
}

TField* TDataSet::FindField(std::string_view fieldName) const {
  for (const auto& field : fields_)
    if (SameName(field->FieldName(), fieldName)) return field.get();
  return nullptr;
}

TField* TDataSet::FieldByName(std::string_view fieldName) const {
  TField* field = FindField(fieldName);
  if (field == nullptr) Error(FormatText(kSFieldNotFound, {fieldName}));
  return field;
}

// ---------------------------------------------------------------- state and events

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  // Every real change of state clears modified_ and raises deUpdateState.
  modified_ = false;
  DataEvent(deUpdateState);
}

// Unlike SetState, this raises no event and leaves modified_ alone. The caller must pass the
// returned state to RestoreState on every way out.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState old = state_;
  state_ = value;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) { state_ = value; }

void TDataSet::DataEvent(TDataEvent event, const void* info, int distance) {
  if (event == deFieldChange) {
    const auto* field = static_cast<const TField*>(info);
    if (field != nullptr && !field->Calculated()) {
      // Only a change to a data field marks the record modified; changes to calculated fields do
      // not.
      modified_ = true;
      // A data field change may change what the calculated fields show.
      if (state_ != dsSetKey && calcFieldCount_ > 0 && autoCalcFields_ && ActiveBuffer() != nullptr)
        GetCalcFields(*ActiveBuffer());
    }
  }
  // While controls are disabled, events are dropped. deCheckBrowseMode and deUpdateRecord do not
  // count as a change to send later.
  if (disableCount_ > 0) {
    // Remembered and sent as one change when controls are enabled again.
    if (event != deCheckBrowseMode && event != deUpdateRecord) disabledChange_ = true;
    return;
  }
  // A handler may detach a source: iterate over a copy.
  const std::vector<TDataSource*> sources = dataSources_;
  for (TDataSource* source : sources) source->DataEvent(event, info, distance);
}

void TDataSet::DisableControls() {
  // Calls nest. Only the outermost call records the state to compare against later.
  if (disableCount_++ == 0) {
    disableState_ = state_;
    disabledChange_ = false;
  }
}

void TDataSet::EnableControls() {
  // Extra calls beyond the matching count are ignored. At zero, deUpdateState is sent if the state
  // differs, and deDataSetChange if anything was dropped or the state changed.
  if (disableCount_ == 0 || --disableCount_ > 0) return;
  if (disableState_ != state_) DataEvent(deUpdateState);
  if (disabledChange_ || disableState_ != state_) DataEvent(deDataSetChange);
  disabledChange_ = false;
}

void TDataSet::AddDataSource(TDataSource* source) {
  dataSources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
  UpdateBufferCount();
}

// Walks the master chain: the source's dataset, then that dataset's own DataSource, and so on. The
// answer is true when the walk reaches this dataset.
bool TDataSet::IsLinkedTo(TDataSource* source) {
  while (source != nullptr) {
    TDataSet* dataSet = source->DataSet();
    if (dataSet == nullptr) return false;
    if (dataSet == this) return true;
    source = dataSet->DataSource();
  }
  return false;
}

// ---------------------------------------------------------------- the buffer ring

std::unique_ptr<TRecordBuffer> TDataSet::AllocRecordBuffer() {
  // Each buffer holds the record data plus a calculation area of calcFieldsSize_ bytes.
  return std::make_unique<TRecordBuffer>(CreateRecordData(), calcFieldsSize_);
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen() || !fieldsBound_) return;
  // The window holds at least one record; otherwise it takes the largest bufferCount_ among the
  // links of all sources.
  int wanted = 1;
  for (TDataSource* source : dataSources_)
    for (TDataLink* link : source->links_) wanted = std::max(wanted, link->bufferCount_);
  SetBufferCount(wanted);
}

void TDataSet::SetBufferCount(int value) {
  if (value == bufferCount_) return;
  // Growing keeps value + 1 buffers, the extra one being the buffer at index recordCount_. For
  // example, going from 3 to 5 raises the buffer count to 6.
  if (value > bufferCount_) {
    while (static_cast<int>(buffers_.size()) < value + 1) buffers_.push_back(AllocRecordBuffer());
    bufferCount_ = value;
    // An empty window, or one holding a new record, is not refilled here.
    if (recordCount_ == 0 || state_ == dsInsert) return;
    // Fill the larger window after the window first, then before it near the end; records
    // put before it move the others' indices, which the links are told.
    GetNextRecords();
    const int shift = GetPriorRecords();
    if (shift != 0) DataEvent(deDataSetChange, nullptr, shift);
    return;
  }
  // Shrinking: drop records from the start first when the active one would fall out.
  if (activeRecord_ >= value) {
    // For example, shrinking to 3 with recordCount_ 5 and activeRecord_ 4 drops 2. Rows 2 to 4
    // become 0 to 2, the active row becomes 2, and each link's first record is moved back by 2.
    const int drop = activeRecord_ - value + 1;
    std::rotate(buffers_.begin(), buffers_.begin() + drop, buffers_.begin() + recordCount_);
    recordCount_ -= drop;
    activeRecord_ -= drop;
    currentRecord_ = currentRecord_ >= drop ? currentRecord_ - drop : -1;
    for (TDataSource* source : dataSources_)
      for (TDataLink* link : source->links_) link->firstRecord_ = std::max(0, link->firstRecord_ - drop);
  }
  recordCount_ = std::min(recordCount_, value);
  if (currentRecord_ >= recordCount_) currentRecord_ = -1;
  // After shrinking, the buffers beyond value + 1 are freed.
  buffers_.resize(static_cast<size_t>(value + 1));
  bufferCount_ = value;
}

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

// Moves one buffer from index from to index to, and the buffers in between shift by one. For
// example, from 0 to 3 turns [A,B,C,D] into [B,C,D,A].
void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  auto begin = buffers_.begin();
  if (from < to)
    std::rotate(begin + from, begin + from + 1, begin + to + 1);
  else
    std::rotate(begin + to, begin + from, begin + from + 1);
}

// Puts the cursor on buffer index: by the record for bfCurrent and bfInserted, at the start for
// bfBOF, at the end for bfEOF.
void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  TRecordBuffer& buffer = *buffers_[static_cast<size_t>(index)];
  switch (buffer.Flag) {
    case bfCurrent: case bfInserted: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

// Calculated fields are computed only for a record that was read successfully.
TGetResult TDataSet::FetchRecord(TRecordBuffer& buffer, TGetMode mode, bool check) {
  const TGetResult result = GetRecord(buffer, mode, check);
  if (result == grOK) {
    buffer.Flag = bfCurrent;
    GetCalcFields(buffer);
  }
  return result;
}

// Reads the record after the window's last into the spare buffer and adds it at the end;
// a full window drops its first record. `shift` counts how the indices of the records
// already held moved.
bool TDataSet::GetNextRecord(int& shift) {
  TGetMode mode = gmNext;
  if (recordCount_ > 0) {
    SetCurrentRecord(recordCount_ - 1);
    // A new record not yet posted: the cursor still stands on the record it goes before.
    if (state_ == dsInsert && currentRecord_ == activeRecord_ && buffers_[static_cast<size_t>(activeRecord_)]->Flag == bfCurrent)
      mode = gmCurrent;
  }
  // The fetch goes into the buffer at index recordCount_, so a failed read overwrites no row of
  // the window. The call to CursorPosChanged covers a cursor moved by the failed read.
  if (FetchRecord(*buffers_[static_cast<size_t>(recordCount_)], mode, false) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else if (recordCount_ < bufferCount_) {
    ++recordCount_;
  } else {
    // In a full window, the old first row moves into the extra slot and the new record ends as the
    // last row. Every held row moves up by one, which shift records.
    MoveBuffer(0, recordCount_);
    if (activeRecord_ > 0) --activeRecord_;
    --shift;
  }
  currentRecord_ = recordCount_ - 1;
  return true;
}

// Reads the record before the window's first and puts it at index 0; a full window drops
// its last record.
bool TDataSet::GetPriorRecord(int& shift) {
  if (recordCount_ > 0) SetCurrentRecord(0);
  if (FetchRecord(*buffers_[static_cast<size_t>(recordCount_)], gmPrior, false) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    // The new record moves to index 0 and pushes the others down. In a full window the old last
    // row falls into the extra slot, and activeRecord_ follows unless it was already on the last
    // row.
    MoveBuffer(recordCount_, 0);
    if (recordCount_ < bufferCount_) {
      ++recordCount_;
      ++activeRecord_;
    } else if (activeRecord_ < recordCount_ - 1) {
      ++activeRecord_;
    }
    ++shift;
  }
  currentRecord_ = 0;
  return true;
}

void TDataSet::GetNextRecords() {
  int shift = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord(shift)) {
  }
}

int TDataSet::GetPriorRecords() {
  int shift = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord(shift)) {
  }
  return shift;
}

void TDataSet::FillFromStart() {
  ClearBuffers();
  // The first record read activates the window. bof_ is set afterwards, because ActivateBuffers
  // clears it.
  InternalFirst();
  int shift = 0;
  GetNextRecord(shift);
  GetNextRecords();
  bof_ = true;
}

void TDataSet::Resync(bool exact, bool center) {
  TRecordBuffer& spare = *buffers_[static_cast<size_t>(recordCount_)];
  if (exact) {
    CursorPosChanged();
    // For exact, the same record must be found again or the call fails. Otherwise it tries the
    // current record, then the next, then the prior one, and empties the window if all three fail.
    if (FetchRecord(spare, gmCurrent, true) != grOK) Error(kSBookmarkNotFound);
  } else if (FetchRecord(spare, gmCurrent, false) != grOK && FetchRecord(spare, gmNext, false) != grOK &&
             FetchRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // Sets the rows to place before the record: the middle for center, for example 4 when
  // bufferCount_ is 10; otherwise the active row keeps its place.
  int before = center ? (bufferCount_ - 1) / 2 : activeRecord_;
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  currentRecord_ = 0;
  try {
    int shift = 0;
    while (before > 0 && GetPriorRecord(shift)) --before;
    GetNextRecords();
    // Fills after the record, then before it again when the end came too soon.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
}

// ---------------------------------------------------------------- navigation

void TDataSet::First() {
  CheckBrowseMode();
  Fire(BeforeScroll);
  try {
    FillFromStart();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
  Fire(AfterScroll);
}

void TDataSet::Last() {
  CheckBrowseMode();
  Fire(BeforeScroll);
  ClearBuffers();
  try {
    InternalLast();
    int shift = 0;
    GetPriorRecord(shift);
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange);
  Fire(AfterScroll);
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  Fire(BeforeScroll);
  // Moves only when not already at the end in that direction; bof_ and eof_ are set again if the
  // end is reached.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    int shift = 0;
    try {
      while (distance > 0) {
        if (activeRecord_ < recordCount_ - 1) {
          ++activeRecord_;
        } else if (GetNextRecord(shift)) {
          // In a full window, GetNextRecord lowers the active row, so this step brings it back
          // onto the new last row. For example, with window 3 and active 2, the active row goes to
          // 1 and back to 2. The value returned is the signed count of rows actually moved.
          if (activeRecord_ < recordCount_ - 1) ++activeRecord_;
        } else {
          eof_ = true;
          break;
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (activeRecord_ > 0) {
          --activeRecord_;
        } else if (GetPriorRecord(shift)) {
          if (activeRecord_ > 0) --activeRecord_;
        } else {
          bof_ = true;
          break;
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      // The shift is reported even on failure, so the links can adjust to rows that already moved.
      DataEvent(deDataSetScroll, nullptr, shift);
      throw;
    }
    DataEvent(deDataSetScroll, nullptr, shift);
  }
  Fire(AfterScroll);
  return moved;
}

int32_t TDataSet::RecordCount() { return Active() ? GetRecordCount() : 0; }

int32_t TDataSet::RecNo() {
  if (!Active()) return 0;
  if (recordCount_ == 0) return 0;
  // A new record that has no place yet has no record number.
  if (state_ == dsInsert && ActiveBuffer()->Flag != bfCurrent) return 0;
  UpdateCursorPos();
  return GetRecNo();
}

void TDataSet::SetRecNo(int32_t value) {
  CheckActive();
  // Values below 1 or above RecordCount(), and the current number, are ignored.
  if (value < 1) return;
  CheckBrowseMode();
  if (value > RecordCount() || value == RecNo()) return;
  Fire(BeforeScroll);
  InternalSetRecNo(value);
  CursorPosChanged();
  Resync(true, true);
  Fire(AfterScroll);
}

TBookmark TDataSet::GetBookmark() {
  TRecordBuffer* buffer = ActiveBuffer();
  // A bookmark is returned only for a record that was read; otherwise it is empty.
  if (!Active() || buffer == nullptr || buffer->Flag != bfCurrent) return {};
  return buffer->Bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  CheckActive();
  if (bookmark.Empty()) Error(kSBookmarkNotFound);
  CheckBrowseMode();
  Fire(BeforeScroll);
  InternalGotoBookmark(bookmark);
  CursorPosChanged();
  Resync(true, true);
  Fire(AfterScroll);
}

// The base treats no bookmark as valid.
bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  UpdateCursorPos();
  InternalRefresh();
  CursorPosChanged();
  Resync(false, false);
  Fire(AfterRefresh);
}

// ---------------------------------------------------------------- editing

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& onError) {
  // The loop repeats until the operation succeeds. Only EDatabaseError is caught: daFail rethrows
  // it, daAbort becomes EAbort, and any other action set by the handler retries.
  for (;;) {
    try {
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (const EDatabaseError& error) {
      TDataAction action = daFail;
      if (onError) onError(this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
      // The failed attempt may have moved the cursor.
      CursorPosChanged();
    }
  }
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  CheckActive();
  // On an empty dataset, Edit becomes Insert.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModifyNow();
  Fire(BeforeEdit);
  CheckOperation(&TDataSet::DoEdit, OnEditError);
  GetCalcFields(*ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Fire(AfterEdit);
}

void TDataSet::InitRecord(TRecordBuffer& buffer) {
  InitRecordData(buffer);
  buffer.ClearCalcArea();
  buffer.Flag = bfInserted;
  buffer.Bookmark = TBookmark();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModifyNow();
  Fire(BeforeInsert);
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    Fire(OnNewRecord);
  } catch (...) {
    // A failing OnNewRecord leaves no half-made record behind.
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(false, false);
    throw;
  }
  modified_ = false;
  DataEvent(deDataSetChange);
  Fire(AfterInsert);
}

void TDataSet::Insert() {
  BeginInsertAppend();
  const TBookmark before = GetBookmark();
  // The new buffer takes the active record's place; the records after it move down and a
  // full window drops its last one.
  MoveBuffer(recordCount_, activeRecord_);
  // For example, with window [A,B,C] and active row 1, the new buffer comes between A and B. In a
  // full window, C moves out into the extra slot.
  TRecordBuffer& buffer = *buffers_[static_cast<size_t>(activeRecord_)];
  InitRecord(buffer);
  if (recordCount_ == 0) {
    // On an empty dataset the record is flagged bfBOF, so DoPost adds it without append.
    buffer.Flag = bfBOF;
  } else {
    buffer.Bookmark = before;
  }
  if (recordCount_ < bufferCount_) ++recordCount_;
  // The cursor's row index may now name another record.
  if (currentRecord_ >= activeRecord_) CursorPosChanged();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  // Append rebuilds the window with only the new record, flagged bfEOF at the end, and then fills
  // rows before it.
  ClearBuffers();
  TRecordBuffer& buffer = *buffers_[0];
  InitRecord(buffer);
  buffer.Flag = bfEOF;
  recordCount_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::DoPost() {
  TRecordBuffer& buffer = *ActiveBuffer();
  if (state_ == dsEdit) {
    InternalPost(buffer);
  } else {
    // The new record goes before the bookmarked one, at the start (bfBOF) or at the end.
    InternalAddRecord(buffer, buffer.Flag == bfEOF);
  }
}

void TDataSet::Post() {
  // UpdateRecord fails unless editing, inserting or setting a key, and it asks the controls to
  // store their values before posting.
  UpdateRecord();
  DataEvent(deCheckBrowseMode);
  Fire(BeforePost);
  CheckOperation(&TDataSet::DoPost, OnPostError);
  SetState(dsBrowse);
  CursorPosChanged();
  Resync(false, false);
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Fire(BeforeCancel);
  // Back to the record being edited, or the one a new record would have gone before (or
  // an end). Cancel must always leave edit mode: when that record is gone (another cursor
  // deleted it), the window is rebuilt from the start.
  CursorPosChanged();
  try {
    // If the record is gone, positioning fails with EDatabaseError and the cursor goes to the
    // start instead.
    UpdateCursorPos();
  } catch (const EDatabaseError&) {
    InternalFirst();
  }
  InternalCancel();
  SetState(dsBrowse);
  CursorPosChanged();
  Resync(false, false);
  Fire(AfterCancel);
}

void TDataSet::DoDelete() { InternalDelete(*ActiveBuffer()); }

void TDataSet::Delete() {
  CheckActive();
  CheckNotBusy();
  // In insert or set-key state, Delete only cancels.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) Error(kSNoRecords);
  CheckCanModifyNow();
  DataEvent(deCheckBrowseMode);
  Fire(BeforeDelete);
  Fire(BeforeScroll);
  CheckOperation(&TDataSet::DoDelete, OnDeleteError);
  SetState(dsBrowse);
  CursorPosChanged();
  Resync(false, false);
  Fire(AfterDelete);
  Fire(AfterScroll);
}

void TDataSet::SetFields(const std::vector<TValue>& values) {
  // Fewer values leave the remaining fields untouched; more values than fields is an error.
  if (values.size() > fields_.size())
    Error(FormatText("%d values given for %d fields", {std::to_string(values.size()), std::to_string(fields_.size())}));
  for (size_t i = 0; i < values.size(); ++i) fields_[i]->SetAsValue(values[i]);
}

void TDataSet::AddRecord(const std::vector<TValue>& values, bool append) {
  if (append) Append();
  else Insert();
  try {
    SetFields(values);
  } catch (...) {
    // A failure while setting values cancels, so no half-filled new record is left.
    Cancel();
    throw;
  }
  Post();
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) Error(kSNotEditing);
  DataEvent(deUpdateRecord);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  CheckNotBusy();
  DataEvent(deCheckBrowseMode);
  switch (state_) {
    case dsEdit: case dsInsert:
      UpdateRecord();
      // A pending edit is posted only if something changed; otherwise it is cancelled.
      if (modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      SetState(dsBrowse);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- field values

TRecordBuffer* TDataSet::GetActiveRecBuf() {
  // The buffer that field access uses depends on state_. Inactive and other states give null, so
  // reads fail and writes raise an error.
  switch (state_) {
    case dsBrowse: case dsEdit: case dsInsert: case dsNewValue: return ActiveBuffer();
    case dsCalcFields: return calcBuffer_;
    case dsFilter: return filterBuffer_;
    default: return nullptr;
  }
}

void TDataSet::GetCalcFields(TRecordBuffer& buffer) {
  if (calcFieldCount_ == 0 || !autoCalcFields_ || !OnCalcFields) return;
  // The previous calcBuffer_ is saved so nested calculation works, and both it and the state are
  // restored when the handler throws.
  TRecordBuffer* const savedBuffer = calcBuffer_;
  const TDataSetState saved = SetTempState(dsCalcFields);
  calcBuffer_ = &buffer;
  try {
    buffer.ClearCalcArea();
    OnCalcFields(this);
  } catch (...) {
    calcBuffer_ = savedBuffer;
    RestoreState(saved);
    throw;
  }
  calcBuffer_ = savedBuffer;
  RestoreState(saved);
}

bool TDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer* record = GetActiveRecBuf();
  if (record == nullptr) return false;
  if (!field->Calculated()) return GetFieldData(*record, field, buffer);
  const uint8_t* slot = record->CalcArea() + field->calcOffset_;
  // A zero flag byte means null. A null buffer only asks whether there is a value.
  if (slot[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

const uint8_t* TDataSet::PeekFieldData(TField* field) {
  TRecordBuffer* record = GetActiveRecBuf();
  if (record == nullptr) return nullptr;
  if (!field->Calculated()) return FieldSlot(*record, field);
  const uint8_t* slot = record->CalcArea() + field->calcOffset_;
  return slot[0] == 0 ? nullptr : slot + 1;
}

bool TDataSet::PeekBlobData(TField* field, std::span<const uint8_t>& value) {
  TRecordBuffer* record = GetActiveRecBuf();
  return record != nullptr && BlobValue(*record, field, value);
}

void TDataSet::CheckFieldWritable(const TField* field) const {
  switch (state_) {
    case dsEdit: case dsInsert: case dsSetKey: case dsFilter: case dsNewValue: return;
    case dsCalcFields:
      if (field->Calculated()) return;
      break;
    default:
      break;
  }
  Error(kSNotEditing);
}

void TDataSet::SetFieldData(TField* field, const void* buffer) {
  CheckFieldWritable(field);
  TRecordBuffer* record = GetActiveRecBuf();
  if (record == nullptr) Error(kSNotEditing);
  if (field->Calculated()) {
    uint8_t* slot = record->CalcArea() + field->calcOffset_;
    // Writing null clears the flag byte and zeroes the data.
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr)
      std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
    else
      std::memset(slot + 1, 0, static_cast<size_t>(field->DataSize()));
  } else {
    SetFieldData(*record, field, buffer);
  }
  // Writes made during calculation or filtering raise no deFieldChange, so GetCalcFields is not
  // re-entered from inside OnCalcFields.
  if (state_ != dsCalcFields && state_ != dsFilter) DataEvent(deFieldChange, field);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (mode != bmRead) CheckFieldWritable(field);
  TRecordBuffer* record = GetActiveRecBuf();
  if (record == nullptr) {
    if (mode != bmRead) Error(kSNotEditing);
    // Reading with no record gives an empty memory stream.
    return std::make_unique<TMemoryStream>();
  }
  return CreateBlobStream(*record, field, mode);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TRecordBuffer&, TField*, TBlobStreamMode) { Error(kSGeneralError); }

// ---------------------------------------------------------------- seams for filters and searches

void TDataSet::SetFiltered(bool value) {
  // The base refuses to turn filtering on; turning it off does nothing.
  if (value) Error(kSNotSupported);
}

bool TDataSet::FindRecord(bool, bool) { Error(kSNotSupported); }

bool TDataSet::Locate(const std::string&, const std::vector<TValue>&, bool, bool) { Error(kSNotSupported); }

TValue TDataSet::Lookup(const std::string&, const std::vector<TValue>&, const std::string&) { Error(kSNotSupported); }

}  // namespace davuzi
