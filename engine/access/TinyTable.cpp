/*
 * Gives a component framework dataset access to one table of a tiny database. TTDBDataSet gets a
 * connection by database and session name when it opens and hands it back when it closes.
 * TTDEDataSet lays out each record buffer as one byte block of fixed-size slots plus a stream for
 * each blob field. TTinyTable keeps its own list of order entries taken from the table layer's
 * order list for the selected index, and narrows that list by a master range or a filter.
 * Navigation moves currentPosition_ over that list, and each edit updates the list from
 * table-layer callbacks. Searches fill key buffers 0 (search), 1 (range low) and 2 (range high) in
 * the dsFilter state.
 */
#include "engine/access/TinyTable.h"

#include <algorithm>
#include <cstring>

#include "engine/access/SQLWaitCursor.h"
#include "engine/access/TinyBlobStream.h"
#include "engine/access/TinyDatabase.h"
#include "engine/access/TinySession.h"
#include "engine/process/SameName.h"
#include "engine/storage/DavuZIFileIO.h"

namespace davuzi {

// ================================================================ TTDBDataSet

TTDBDataSet::TTDBDataSet(TComponent* owner) : TDataSet(owner) {
  // When the owner is a TTinyDatabase, the cursor takes its names, so it opens on that connection
  // with no further setup.
  if (auto* database = dynamic_cast<TTinyDatabase*>(owner)) {
    databaseName_ = database->DatabaseName();
    sessionName_ = database->SessionName();
  }
}

TTDBDataSet::~TTDBDataSet() {
  // A derived destructor closes; a connection still held here is only handed back.
  try {
    // A destructor must not throw, so a failure while handing the connection back is dropped.
    ReleaseDatabase();
  } catch (...) {
  }
}

void TTDBDataSet::SetDatabaseName(const std::string& databaseName) {
  // While loading, the name is stored without the inactive check or the held-connection check.
  if (Loading()) {
    databaseName_ = databaseName;
    return;
  }
  // Setting the same name again is no change, so an open cursor may do it.
  if (databaseName == databaseName_) return;
  CheckInactive();
  // A held connection belongs to the old name, so the name cannot change while one is held.
  if (database_ != nullptr) Error(kSDatabaseOpen);
  databaseName_ = databaseName;
}

void TTDBDataSet::SetSessionName(const std::string& sessionName) {
  // Unlike the database name, even an unchanged session name needs an inactive cursor.
  CheckInactive();
  sessionName_ = sessionName;
}

void TTDBDataSet::AcquireDatabase() {
  TTinySessionList& sessions = Sessions();
  // A connection of that name still in the default session moves to the session it names
  // itself, so a cursor naming that session finds it there.
  if (!sessionName_.empty() && !databaseName_.empty()) {
    TTinySession* named = sessions.FindSession(sessionName_);
    TTinySession* fallback = sessions.DefaultSession();
    // The move happens only when the named session exists, is not the default session, and does
    // not already hold a connection of that name.
    if (named != nullptr && fallback != nullptr && named != fallback && named->FindDatabase(databaseName_) == nullptr)
      if (TTinyDatabase* database = fallback->FindDatabase(databaseName_)) database->CheckSessionName(true);
  }
  TTinySession* session = sessions.GetSession(sessionName_);
  TTinyDatabase* database = session->OpenDatabase(databaseName_, this);
  // Both fields are set before RegisterClient and CheckCanAccess, so if either throws,
  // ReleaseDatabase in InternalOpen's handler still finds the connection and hands it back.
  database_ = database;
  session_ = session;
  database->RegisterClient(this);
  database->CheckCanAccess();
}

void TTDBDataSet::ReleaseDatabase() {
  if (database_ == nullptr) return;
  // The fields are cleared before the calls, so a throw from either call leaves no stale pointer
  // and a second call does nothing.
  TTinyDatabase* database = database_;
  TTinySession* session = session_;
  database_ = nullptr;
  session_ = nullptr;
  database->UnRegisterClient(this);
  session->CloseDatabase(database);
}

void TTDBDataSet::InternalOpen() {
  try {
    AcquireDatabase();
    OpenTable();
  } catch (...) {
    // A half-made open gives everything back, so a Temporary connection goes away.
    CloseTable();
    try {
      ReleaseDatabase();
    } catch (...) {
      // A failure while releasing is handled here, so the exception that broke the open is the one
      // rethrown.
      InternalHandleException();
    }
    throw;
  }
}

void TTDBDataSet::InternalClose() {
  CloseTable();
  // The table closes before the connection goes, for the same reason as in InternalOpen.
  ReleaseDatabase();
}

// ================================================================ TTDEDataSet

void TTDEDataSet::SetMediumType(TDavuZIMediumType mediumType) {
  // An unchanged type returns at once, even on an active cursor; a new type is also passed to a
  // connection of the same names if that session already holds one.
  if (mediumType == mediumType_) return;
  CheckInactive();
  mediumType_ = mediumType;
  if (TTinySession* session = Sessions().FindSession(SessionName()))
    if (TTinyDatabase* database = session->FindDatabase(DatabaseName())) database->SetMediumType(mediumType);
}

TRecordBuffer* TTDEDataSet::GetActiveRecBuf() {
  // In dsSetKey the active buffer is the current key buffer, so field writes go into the search
  // key and not into a record.
  if (State() == dsSetKey) return keyBuffer_;
  return TDataSet::GetActiveRecBuf();
}

// A slot offset of -1 marks a table field that has no place in the buffer. Field objects get slots
// first, in field order; then each key field with no field object gets one, so key searches can
// still compare it. Example: field objects of data size 4 and 21 get offsets 0 and 4, and a
// key-only field then starts at 25.
void TTDEDataSet::BuildLayout(TDavuZIFileIO* fileIO, const std::vector<bool>& keyFields) {
  const size_t tableFields = keyFields.size();
  layout_ = TSlotLayout();
  // All layout arrays are indexed by table field number minus one and have one entry per field
  // definition.
  layout_.Offsets.assign(tableFields, -1);
  layout_.Sizes.assign(tableFields, 0);
  layout_.Types.assign(tableFields, ftUnknown);
  layout_.Blob.assign(tableFields, false);
  layout_.KeyOnly.assign(tableFields, false);
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    const TFieldDef& def = FieldDefs().Items(i);
    layout_.Types[static_cast<size_t>(i)] = def.DataType;
    layout_.Blob[static_cast<size_t>(i)] = IsBlobType(def.DataType);
  }
  // Each slot is appended at the current end, and RecordDataSize grows by its size.
  auto place = [&](size_t f, int32_t size) {
    layout_.Offsets[f] = layout_.RecordDataSize;
    layout_.Sizes[f] = size;
    layout_.RecordDataSize += size;
  };
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields(i);
    // A calculated field has no table field and so needs no slot.
    if (field->Calculated()) continue;
    const auto f = static_cast<size_t>(field->FieldNo() - 1);
    // A blob slot holds the address of the buffer's stream.
    place(f, layout_.Blob[f] ? static_cast<int32_t>(sizeof(TOptimBlobStream*)) : field->DataSize());
  }
  for (size_t f = 0; f < tableFields; ++f) {
    if (!keyFields[f] || layout_.Offsets[f] >= 0) continue;
    const TFieldDef& def = FieldDefs().Items(static_cast<int>(f));
    layout_.KeyOnly[f] = true;
    place(f, layout_.Blob[f] ? static_cast<int32_t>(sizeof(TOptimBlobStream*)) : SlotSize(def.DataType, def.Size));
  }
  // The file I/O is kept for the blob streams that CreateRecordData makes.
  fileIO_ = fileIO;
}

// Builds one Buffers item per table field in table field order, so Buffers item f is table field
// f. Slot items point into record->Data, so Data must keep its size once it is assigned here. Each
// blob field gets its own stream, owned by Streams, and the stream's address is also written into
// the field's slot.
std::unique_ptr<TRecordData> TTDEDataSet::CreateRecordData() {
  auto record = std::make_unique<TTableRecord>();
  record->Data.assign(static_cast<size_t>(layout_.RecordDataSize), 0);
  record->Streams.resize(layout_.Offsets.size());
  for (size_t f = 0; f < layout_.Offsets.size(); ++f) {
    const int type = layout_.Types[f];
    const int32_t offset = layout_.Offsets[f];
    if (offset < 0) {
      // Not buffered: the table layer keeps the stored value on change, zero on append.
      TFieldBufferItem& item = layout_.Blob[f] ? record->Buffers.Add(TFieldBufferItem::BorrowedStream(type, nullptr))
                                               : record->Buffers.Add(TFieldBufferItem::BorrowedSlot(type, {}));
      item.SetActive(false);
      continue;
    }
    uint8_t* slot = record->Data.data() + offset;
    if (layout_.Blob[f]) {
      // Every buffered blob field gets its own stream.
      record->Streams[f] = std::make_unique<TOptimBlobStream>(fileIO_);
      TOptimBlobStream* stream = record->Streams[f].get();
      std::memcpy(slot, &stream, sizeof stream);
      record->Buffers.Add(TFieldBufferItem::BorrowedStream(type, stream));
    } else {
      record->Buffers.Add(TFieldBufferItem::BorrowedSlot(type, {slot, static_cast<size_t>(layout_.Sizes[f])}));
    }
  }
  return record;
}

// Blob streams are emptied, not replaced, so the addresses stored in the slots and the Buffers
// items stay valid.
void TTDEDataSet::InitRecordData(TRecordBuffer& buffer) {
  auto& record = buffer.DataAs<TTableRecord>();
  for (size_t f = 0; f < layout_.Offsets.size(); ++f) {
    if (layout_.Offsets[f] < 0) continue;
    if (TOptimBlobStream* stream = record.Streams[f].get()) {
      stream->SetBlobData(0, false, false);
      stream->SetSize(0);
      stream->SetPosition(0);
    } else {
      std::memset(record.Data.data() + layout_.Offsets[f], 0, static_cast<size_t>(layout_.Sizes[f]));
    }
  }
}

void TTDEDataSet::SetKeyOnlyActive(TRecordBuffer& buffer, bool active) {
  TFieldBuffers& buffers = BuffersOf(buffer);
  // Only the key fields without a field object are switched, and only for this buffer.
  for (size_t f = 0; f < layout_.KeyOnly.size(); ++f)
    if (layout_.KeyOnly[f]) buffers.Items(static_cast<int>(f)).SetActive(active);
}

TOptimBlobStream* TTDEDataSet::BlobStreamOf(TRecordBuffer& buffer, int fieldNo) const {
  const auto f = static_cast<size_t>(fieldNo - 1);
  // Gives null for a field number out of range, and also for a non-blob or unbuffered field, since
  // only buffered blobs have a stream.
  if (fieldNo < 1 || f >= layout_.Offsets.size()) return nullptr;
  return buffer.DataAs<TTableRecord>().Streams[f].get();
}

bool TTDEDataSet::GetFieldData(const TRecordBuffer& buffer, TField* field, void* value) {
  // Blob values go through BlobValue and CreateBlobStream; a slot holds only a stream address.
  if (IsBlobType(field->DataType())) Error(kSGeneralError);
  const auto f = static_cast<size_t>(field->FieldNo() - 1);
  // The whole slot is copied, so value must have room for the slot size; with a null value only
  // the blob check runs, and the result is true either way.
  if (value != nullptr)
    std::memcpy(value, buffer.DataAs<TTableRecord>().Data.data() + layout_.Offsets[f], static_cast<size_t>(layout_.Sizes[f]));
  return true;
}

const uint8_t* TTDEDataSet::FieldSlot(const TRecordBuffer& buffer, TField* field) {
  if (IsBlobType(field->DataType())) Error(kSGeneralError);
  // The pointer points into the buffer's data and is valid only while that buffer lives.
  return buffer.DataAs<TTableRecord>().Data.data() + layout_.Offsets[static_cast<size_t>(field->FieldNo() - 1)];
}

bool TTDEDataSet::BlobValue(TRecordBuffer& buffer, TField* field, std::span<const uint8_t>& value) {
  TOptimBlobStream* stream = BlobStreamOf(buffer, field->FieldNo());
  if (stream == nullptr) return false;
  // Size() loads a value that is due, so Bytes() is the whole value.
  const auto size = static_cast<size_t>(stream->Size());
  // The span points into the stream's bytes and is valid only until the stream changes.
  value = {stream->Bytes().data(), size};
  return true;
}

void TTDEDataSet::SetFieldData(TRecordBuffer& buffer, TField* field, const void* value) {
  if (IsBlobType(field->DataType())) Error(kSGeneralError);
  // A null value leaves the slot as it is; any other value must supply the full slot size.
  if (value == nullptr) return;
  const auto f = static_cast<size_t>(field->FieldNo() - 1);
  std::memcpy(buffer.DataAs<TTableRecord>().Data.data() + layout_.Offsets[f], value, static_cast<size_t>(layout_.Sizes[f]));
}

std::unique_ptr<TStream> TTDEDataSet::CreateBlobStream(TRecordBuffer& buffer, TField* field, TBlobStreamMode mode) {
  // A blob field that has no buffered stream cannot give a stream.
  if (BlobStreamOf(buffer, field->FieldNo()) == nullptr) Error(kSGeneralError);
  return std::make_unique<TTinyBlobStream>(*this, field, buffer, mode);
}

void TTDEDataSet::AllocKeyBuffers() {
  for (auto& buffer : keyBuffers_) {
    // Each key buffer starts fresh and cleared, so no search key is left over from an earlier
    // open.
    buffer = AllocRecordBuffer();
    InitRecordData(*buffer);
  }
  // The first key buffer is the one that dsSetKey edits.
  keyBuffer_ = keyBuffers_[0].get();
}

void TTDEDataSet::FreeKeyBuffers() {
  // The pointer is cleared before the buffers it may point at are freed.
  keyBuffer_ = nullptr;
  for (auto& buffer : keyBuffers_) buffer.reset();
}

// ================================================================ index definitions

int TIndexDefs::IndexOf(const std::string& name) const {
  // Gives the first name that SameName matches, or -1 when none does.
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameName(items_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

namespace {

// A key field name as an index definition lists it.
std::string QuotedFieldName(const std::string& name) {
  // A name containing a space, a comma or a double quote is wrapped in double quotes with inner
  // quotes doubled, so a"b c becomes "a""b c"; any other name is kept as it is.
  if (name.find_first_of(" ,\"") == std::string::npos) return name;
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

// ================================================================ TTinyTable

TTinyTable::TTinyTable(TComponent* owner) : TTDEDataSet(owner) {
  // The master link calls back into this cursor when the master moves and when it is disabled.
  masterLink_.OnMasterChange = [this] { MasterChanged(); };
  masterLink_.OnMasterDisable = [this] { MasterDisabled(); };
  AnnounceInsert();
}

TTinyTable::~TTinyTable() {
  BeginDestroy();
  // Leaving the master must not call back into a cursor being destroyed.
  masterLink_.OnMasterChange = nullptr;
  masterLink_.OnMasterDisable = nullptr;
  masterLink_.SetDataSource(nullptr);
  try {
    // The cursor closes only if it is still active, and a close failure is dropped because a
    // destructor must not throw.
    if (TDataSet::Active()) Close();
  } catch (...) {
  }
}

void TTinyTable::SetTableName(const std::string& tableName) {
  if (tableName == tableName_) return;
  // A new table name needs an inactive cursor.
  CheckInactive();
  tableName_ = tableName;
}

void TTinyTable::SetDatabaseName(const std::string& databaseName) {
  TTDBDataSet::SetDatabaseName(databaseName);
  // A table name and an index name chosen for the old database are cleared with it.
  tableName_.clear();
  indexName_.clear();
}

void TTinyTable::SetIndexName(const std::string& indexName) {
  indexName_ = indexName;
  // Before the list is open only the name is kept, and an empty name resets the cursor to natural
  // order.
  if (!listOpen_) {
    if (indexName.empty()) currentIndex_ = -1;
    return;
  }
  CheckBrowseMode();
  // Once open, the new index is selected and its list reloaded. A master range is then cut again,
  // which also turns the filter off; otherwise a filter in force is reapplied.
  currentIndex_ = SelectIndex();
  LoadRecordList();
  // A filter stays in force over the new order, as it does on refresh.
  if (masterLink_.Active() && !masterLink_.Fields().empty())
    ApplyMasterRange(false);
  else if (filtered_)
    ActivateFilters();
  // The cursor is put before the first record so First moves from nowhere.
  currentPosition_ = -1;
  CursorPosChanged();
  First();
}

int TTinyTable::SelectIndex() const {
  // An empty name or a name with no match falls back to the table's primary index.
  const int named = indexName_.empty() ? -1 : tableIO_->IndexDefs().IndexOf(indexName_);
  return named >= 0 ? named : tableIO_->PrimaryIndex();
}

void TTinyTable::LoadRecordList() {
  // Order list numbers are the index number plus one, so natural order (-1) is list 0.
  tableIO_->LoadOrderList(currentIndex_ + 1, true);
  recordList_ = tableIO_->OrderList(currentIndex_ + 1);
  // A full list can be edited; a range clears this.
  canModify_ = true;
}

void TTinyTable::FillDefs() {
  FieldDefs().Clear();
  TTinyFieldDefs& fields = tableIO_->FieldDefs();
  for (int i = 0; i < fields.Count(); ++i) {
    const TTinyFieldDef& def = fields.Items(i);
    // Only string types carry a size in the field definitions.
    FieldDefs().Add(def.Name(), def.FieldType, IsStringType(def.FieldType) ? def.DataSize : 0);
  }
  indexDefs_.Clear();
  TTinyIndexDefs& indexes = tableIO_->IndexDefs();
  for (int i = 0; i < indexes.Count(); ++i) {
    const TTinyIndexDef& def = indexes.Items(i);
    std::string names;
    for (int32_t f : def.FieldIdxes) {
      // A key field index outside the table's fields is left out of the index's name list.
      if (f < 0 || f >= fields.Count()) continue;
      if (!names.empty()) names += ',';
      names += QuotedFieldName(fields.Items(f).Name());
    }
    indexDefs_.Add({def.Name(), names, def.Options});
  }
}

void TTinyTable::OpenTable() {
  // An unknown table name is an error before anything is opened.
  TTinyTableIO* tableIO = Database()->FindTableIO(tableName_);
  if (tableIO == nullptr) Error(FormatText(kSTableNotFound, {tableName_}));
  tableIO->Open();
  // tableIO_ must be set before FillDefs, which reads through it; the fields must exist before
  // BuildLayout, which walks them.
  tableIO_ = tableIO;
  recordList_.clear();
  currentPosition_ = -1;
  canModify_ = true;
  FillDefs();
  CreateFields();
  BindFields();
  // Marks each field that any index uses, so BuildLayout can give key fields a slot even when they
  // have no field object.
  std::vector<bool> keyFields(static_cast<size_t>(FieldDefs().Count()), false);
  for (int i = 0; i < tableIO_->IndexDefs().Count(); ++i)
    for (int32_t f : tableIO_->IndexDefs().Items(i).FieldIdxes)
      if (f >= 0 && static_cast<size_t>(f) < keyFields.size()) keyFields[static_cast<size_t>(f)] = true;
  BuildLayout(Database()->FileIO(), keyFields);
  currentIndex_ = SelectIndex();
  LoadRecordList();
  AllocKeyBuffers();
  // The filter buffer is what handlers, lookups and key-run reads use to read records apart from
  // the cursor's window.
  filterRecord_ = AllocRecordBuffer();
  SetFilterBuffer(filterRecord_.get());
  // listOpen_ is set before the range and filter are applied; SetIndexName and the master
  // callbacks check it too.
  listOpen_ = true;
  // A range turns filtered_ off, so when both are set only the range takes effect.
  if (masterLink_.Active() && !masterLink_.Fields().empty()) ApplyMasterRange(false);
  if (filtered_) ActivateFilters();
}

void TTinyTable::CloseTable() {
  // The connection may already have dropped its table objects: close only the one it has.
  if (tableIO_ != nullptr && Database() != nullptr && Database()->FindTableIO(tableName_) == tableIO_) tableIO_->Close();
  // Every field that describes the open table is reset, so a reopen starts fresh.
  tableIO_ = nullptr;
  listOpen_ = false;
  recordList_.clear();
  recordList_.shrink_to_fit();
  FreeKeyBuffers();
  SetFilterBuffer(nullptr);
  filterRecord_.reset();
  filterExpr_.Clear();
  rangeActive_ = false;
  keyFieldCount_ = 0;
  rangeFieldCount_ = 0;
  currentPosition_ = -1;
  canModify_ = false;
}

// A position of -1 means before the first record. gmNext from -1 reads entry 0; gmPrior at 0 or -1
// gives BOF. With 3 entries at position 2, gmNext gives EOF and leaves the position as it is.
TGetResult TTinyTable::GetRecord(TRecordBuffer& buffer, TGetMode mode, bool check) {
  const int count = RecordListCount();
  if (count == 0) return grEOF;
  switch (mode) {
    case gmCurrent:
      if (currentPosition_ < 0 || currentPosition_ >= count) {
        if (check) Error(kSNoRecords);
        return grError;
      }
      break;
    case gmNext:
      if (currentPosition_ >= count - 1) return grEOF;
      ++currentPosition_;
      break;
    case gmPrior:
      if (currentPosition_ <= 0) return grBOF;
      --currentPosition_;
      break;
  }
  ReadRecordData(buffer, currentPosition_);
  // The bookmark is the record number, so it stays valid when positions shift.
  buffer.Bookmark = TBookmark(recordList_[static_cast<size_t>(currentPosition_)].RecordNo);
  return grOK;
}

void TTinyTable::ReadRecordData(TRecordBuffer& buffer, int position) {
  if (position < 0 || position >= RecordListCount())
    Error(FormatText("Record position %d is outside the cursor's list", {std::to_string(position)}));
  // The table layer reads the entry at that position of the cursor's list into the buffer's items.
  tableIO_->ReadRecord(BuffersOf(buffer), recordList_, position);
}

// Record numbers here are 1-based. Before the first record counts as 1, and a position past the
// end is clamped: with 5 entries at position 7 the result is 5; an empty list gives 0.
int32_t TTinyTable::GetRecNo() {
  if (recordList_.empty()) return 0;
  return currentPosition_ < 0 ? 1 : std::min(currentPosition_, RecordListCount() - 1) + 1;
}

int TTinyTable::FindInRecordList(int32_t recordNo) const {
  // The current entry is checked first; otherwise the list is searched in order, giving -1 when
  // the record is not there.
  if (currentPosition_ >= 0 && currentPosition_ < RecordListCount() &&
      recordList_[static_cast<size_t>(currentPosition_)].RecordNo == recordNo)
    return currentPosition_;
  const auto found = std::find_if(recordList_.begin(), recordList_.end(),
                                  [&](const TOrderEntry& entry) { return entry.RecordNo == recordNo; });
  return found == recordList_.end() ? -1 : static_cast<int>(found - recordList_.begin());
}

bool TTinyTable::BookmarkValid(const TBookmark& bookmark) {
  return listOpen_ && !bookmark.Empty() && FindInRecordList(bookmark.RecordNo()) >= 0;
}

void TTinyTable::InternalGotoBookmark(const TBookmark& bookmark) {
  // An empty bookmark or a record not in the list is an error, and the position is left unchanged.
  const int position = bookmark.Empty() ? -1 : FindInRecordList(bookmark.RecordNo());
  if (position < 0) Error(kSBookmarkNotFound);
  currentPosition_ = position;
}

// Gives the record's place in the table's natural list, which the table layer's modify and delete
// take. With natural record numbers 1, 2, 5, 7: record 5 gives 2; record 4 finds 5 at that place,
// does not match, and raises an error.
int TTinyTable::NaturalPosition(const TRecordBuffer& buffer) {
  // List 0 is in ascending record number, so binary search applies.
  const TOrderList& natural = tableIO_->OrderList(0);
  const int32_t recordNo = buffer.Bookmark.RecordNo();
  const auto found = std::lower_bound(natural.begin(), natural.end(), recordNo,
                                      [](const TOrderEntry& entry, int32_t no) { return entry.RecordNo < no; });
  if (buffer.Bookmark.Empty() || found == natural.end() || found->RecordNo != recordNo) Error(kSRecordNotFound);
  return static_cast<int>(found - natural.begin());
}

void TTinyTable::CheckCurrent(const TRecordBuffer& buffer) {
  // Moves the cursor onto the buffer's record; a record that is no longer in the cursor's list is
  // an error.
  const int position = buffer.Bookmark.Empty() ? -1 : FindInRecordList(buffer.Bookmark.RecordNo());
  if (position < 0) Error(kSRecordNotFound);
  currentPosition_ = position;
}

// Without a connection nothing is flushed.
bool TTinyTable::FlushOnWrite() const { return Database() != nullptr && Database()->FlushOnWrite(); }

// Finds where the buffers' key belongs in the cursor's list under the current index. A result of
// -2 puts it at the front, -1 keeps the found position, and any other result places it after the
// found entry. The clamp allows a position one past the end, for an insert at the end.
int TTinyTable::KeyPosition(TFieldBuffers& buffers) {
  const TSearchResult found = tableIO_->SearchKey(buffers, recordList_, false, 0, currentIndex_);
  int position = found.Position;
  switch (found.Comparison) {
    case -2: position = 0; break;
    case -1: break;
    default: ++position; break;
  }
  return std::clamp(position, 0, RecordListCount());
}

void TTinyTable::InternalEdit() {
  TTDEDataSet::InternalEdit();
  // A record another cursor deleted cannot be edited.
  NaturalPosition(*ActiveBuffer());
}

void TTinyTable::InternalAddRecord(TRecordBuffer& buffer, bool append) {
  // An append starts at the end; the callback then moves the cursor to where the record goes.
  if (append) currentPosition_ = RecordListCount();
  TFieldBuffers& buffers = BuffersOf(buffer);
  tableIO_->AppendRecord(buffers, FlushOnWrite(), [&](int indexIdx, int, const TOrderEntry& entry) {
    // The table layer calls back once per index; only the call for the current index, -1 being
    // natural order, changes the cursor's list.
    if (indexIdx != currentIndex_) return;
    // The posted record becomes current, also in natural order where it goes to the end.
    const int position = currentIndex_ < 0 ? RecordListCount() : KeyPosition(buffers);
    recordList_.insert(recordList_.begin() + position, entry);
    currentPosition_ = position;
  });
}

void TTinyTable::InternalPost(TRecordBuffer& buffer) {
  CheckCurrent(buffer);
  // The natural position is fixed before anything changes, because the table layer addresses the
  // record by it.
  const int natural = NaturalPosition(buffer);
  const int32_t recordNo = buffer.Bookmark.RecordNo();
  TFieldBuffers& buffers = BuffersOf(buffer);
  // Key-only items are switched off so the table layer keeps their stored values instead of
  // writing the buffer's cleared slots; they are switched back on even when the modify fails.
  SetKeyOnlyActive(buffer, false);
  try {
    ModifyRecord(buffers, natural, recordNo);
  } catch (...) {
    SetKeyOnlyActive(buffer, true);
    throw;
  }
  SetKeyOnlyActive(buffer, true);
}

void TTinyTable::ModifyRecord(TFieldBuffers& buffers, int natural, int32_t recordNo) {
  tableIO_->ModifyRecord(buffers, natural, [&](int indexIdx, int, int) {
    if (indexIdx != currentIndex_) return;
    // Positions in the table's list stop matching this list once another cursor changed the
    // table: the entry is found by number and put back by key.
    const int from = FindInRecordList(recordNo);
    // A record the cursor's list does not hold leaves the list as it is.
    if (from < 0) return;
    const TOrderEntry entry = recordList_[static_cast<size_t>(from)];
    recordList_.erase(recordList_.begin() + from);
    // The key position is taken after the erase, so it is a place in the shortened list.
    const int to = KeyPosition(buffers);
    recordList_.insert(recordList_.begin() + to, entry);
    currentPosition_ = to;
  }, FlushOnWrite());
}

void TTinyTable::InternalDelete(TRecordBuffer& buffer) {
  CheckCurrent(buffer);
  // CheckCurrent has already set currentPosition_ to the record, so the erase removes that entry.
  tableIO_->DeleteRecord(NaturalPosition(buffer), FlushOnWrite());
  recordList_.erase(recordList_.begin() + currentPosition_);
  // Deleting the last entry moves back one: with 3 entries at position 2, the list drops to 2
  // entries and the position to 1; an emptied list gives -1.
  if (currentPosition_ == RecordListCount()) --currentPosition_;
}

void TTinyTable::InternalRefresh() {
  // The current record number is remembered so the cursor can come back to that record after the
  // reload.
  const int32_t recordNo = currentPosition_ >= 0 && currentPosition_ < RecordListCount()
                               ? recordList_[static_cast<size_t>(currentPosition_)].RecordNo
                               : -1;
  currentIndex_ = SelectIndex();
  LoadRecordList();
  // A range and a filter in force are cut again from the fresh list.
  NarrowAfterReload();
  const int position = recordNo < 0 ? -1 : FindInRecordList(recordNo);
  // If the record is gone, the old position is clamped: a list that shrank to 4 with the cursor at
  // 6 gives 3.
  currentPosition_ = position >= 0 ? position : std::min(currentPosition_, RecordListCount() - 1);
}

bool TTinyTable::GetCanModify() {
  // Edits need the cursor's own permission, no read-only flag, and a connection whose file is
  // writable.
  return canModify_ && !readOnly_ && Database() != nullptr && Database()->FileIO() != nullptr &&
         !Database()->FileIO()->ReadOnly();
}

// ================================================================ filters

namespace {

// Blob values are not searched by key value.
bool SearchableField(const TField* field) { return !field->Calculated() && !IsBlobType(field->DataType()); }

// A value of a record buffer item as key comparisons take it.
TKeyValue KeyValueOf(const TFieldBufferItem& item, int type) {
  // Strings are compared by their text, other types by the raw bytes of their slot.
  if (IsStringType(type)) {
    const std::string_view text = item.Text();
    return {text.data(), text.size()};
  }
  return {item.Slot().data(), item.Slot().size()};
}

}  // namespace

void TTinyTable::ReadFilterBuffer(int position) {
  // The bookmark is set too, so a filter handler sees which record it is judging.
  ReadRecordData(*filterRecord_, position);
  filterRecord_->Bookmark = TBookmark(recordList_[static_cast<size_t>(position)].RecordNo);
}

void TTinyTable::PrepareFilter() {
  // An empty text leaves filterExpr_ as it was and is not parsed.
  if (filter_.empty()) return;
  filterExpr_.Parse(*tableIO_, filter_);
}

bool TTinyTable::RecordAccepted(int position) {
  // The handler is asked first; a record it rejects is not checked against the expression.
  if (OnFilterRecord) {
    ReadFilterBuffer(position);
    bool accept = true;
    OnFilterRecord(this, accept);
    if (!accept) return false;
  }
  if (filter_.empty()) return true;
  return filterExpr_.Accepts(recordList_, position, filterOptions_);
}

void TTinyTable::ActivateFilters() {
  // In dsFilter the fields read the filter buffer, so checks do not disturb the records the views
  // show.
  const TDataSetState saved = SetTempState(dsFilter);
  SetFilterBuffer(filterRecord_.get());
  try {
    TSQLWaitCursor wait(Session() != nullptr && Session()->SQLHourGlass());
    PrepareFilter();
    const int count = RecordListCount();
    // With no handler and no text every record is kept.
    const bool checks = OnFilterRecord || !filter_.empty();
    std::vector<bool> marks;
    bool exact = false;
    // The index path needs no handler, filterIndexPath_ set, and candidate marks from the
    // expression. Marks are indexed by record number; exact means the marks alone decide, and
    // otherwise each candidate is also checked against the expression.
    const bool indexed = checks && filterIndexPath_ && !OnFilterRecord && filterExpr_.IndexCandidates(marks, exact);
    TOrderList kept(recordList_.Offsets());
    // One pass over the list: record blocks that follow each other come in large reads.
    TBulkReadGuard bulkRead(*tableIO_);
    for (int i = 0; i < count; ++i) {
      currentPosition_ = i;
      const TOrderEntry entry = recordList_[static_cast<size_t>(i)];
      bool keep = true;
      if (indexed) {
        const auto recordNo = static_cast<size_t>(entry.RecordNo);
        keep = recordNo < marks.size() && marks[recordNo] && (exact || filterExpr_.Accepts(recordList_, i, filterOptions_));
      } else if (checks) {
        keep = RecordAccepted(i);
      }
      if (keep) kept.push_back(entry);
      // The 64-bit product keeps i*100 from overflowing: i=50 of 200 gives 25. An empty list never
      // reaches this, so there is no division by zero.
      if (OnFilterProgress) OnFilterProgress(this, static_cast<int>(static_cast<int64_t>(i) * 100 / count));
    }
    // Nothing filtered out: the list stays as it is.
    if (static_cast<int>(kept.size()) < count) recordList_ = std::move(kept);
  } catch (...) {
    // The state is restored and the position reset on failure as well as on success.
    RestoreState(saved);
    currentPosition_ = -1;
    throw;
  }
  RestoreState(saved);
  currentPosition_ = -1;
}

void TTinyTable::DeactivateFilters() {
  // The full list of the current index comes back first.
  LoadRecordList();
  // A master range stays in force without the filter, and keeps the cursor read-only.
  if (rangeActive_) {
    CutToRange(recordList_);
    // Cutting the range from the reloaded list keeps the detail limited to its master.
    canModify_ = false;
  }
  currentPosition_ = -1;
}

void TTinyTable::ReapplyFilter() {
  // The list is rebuilt from the full list of the index, so the new filter does not work over an
  // already filtered list.
  DeactivateFilters();
  ActivateFilters();
}

void TTinyTable::NarrowAfterReload() {
  if (rangeActive_) {
    // A range is defined on index keys, so without an index it cannot be cut again.
    if (currentIndex_ < 0) Error(kSNoIndexActive);
    if (!recordList_.empty()) CutToRange(recordList_);
    // A refreshed detail stays read-only while its range holds, as when the range was applied.
    canModify_ = false;
  }
  if (filtered_) ActivateFilters();
}

// A failure to move to the first record is handled here, so the caller can rethrow the error that
// caused it.
void TTinyTable::FirstAfterFailure() {
  try {
    First();
  } catch (...) {
    InternalHandleException();
  }
}

void TTinyTable::SetFiltered(bool value) {
  // On an inactive cursor only the flag is stored; OpenTable applies it.
  if (!TDataSet::Active()) {
    filtered_ = value;
    return;
  }
  CheckBrowseMode();
  if (value != filtered_) {
    try {
      // The flag is set only after filtering succeeds, and cleared before the reload, so a failure
      // never leaves it claiming a filter that is not applied.
      if (value) {
        ActivateFilters();
        filtered_ = true;
      } else {
        filtered_ = false;
        DeactivateFilters();
      }
    } catch (...) {
      FirstAfterFailure();
      throw;
    }
  }
  // The cursor goes to the first record even when the flag is unchanged.
  First();
}

void TTinyTable::SetFilter(const std::string& text) {
  if (!TDataSet::Active()) {
    filter_ = text;
    return;
  }
  CheckBrowseMode();
  // Parsing first makes bad text fail before any state changes.
  if (!text.empty()) filterExpr_.Parse(*tableIO_, text);
  ChangeFilter(text, filterOptions_);
}

void TTinyTable::SetFilterOptions(TFilterOptions options) {
  if (!TDataSet::Active()) {
    filterOptions_ = options;
    return;
  }
  CheckBrowseMode();
  ChangeFilter(filter_, options);
}

void TTinyTable::ChangeFilter(const std::string& text, TFilterOptions options) {
  const std::string oldText = filter_;
  const TFilterOptions oldOptions = filterOptions_;
  filter_ = text;
  filterOptions_ = options;
  // The new text and options are stored in any case; they are applied now only if they changed and
  // filtering is on.
  if ((text == oldText && options == oldOptions) || !filtered_) return;
  try {
    ReapplyFilter();
  } catch (...) {
    // The cursor must never claim a filter it does not apply: back to the old one, or off.
    filter_ = oldText;
    filterOptions_ = oldOptions;
    try {
      ReapplyFilter();
    } catch (...) {
      filtered_ = false;
      try {
        DeactivateFilters();
      } catch (...) {
        InternalHandleException();
      }
    }
    FirstAfterFailure();
    throw;
  }
  First();
}

// ================================================================ searches

bool TTinyTable::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  found_ = false;
  // UpdateCursorPos brings currentPosition_ to the record the views show before it is saved.
  UpdateCursorPos();
  const int saved = currentPosition_;
  const int count = RecordListCount();
  const TDataSetState state = SetTempState(dsFilter);
  SetFilterBuffer(filterRecord_.get());
  try {
    PrepareFilter();
    if (goForward) {
      for (int p = restart ? 0 : saved + 1; p < count && !found_; ++p) {
        currentPosition_ = p;
        found_ = RecordAccepted(p);
      }
    } else {
      for (int p = restart ? count - 1 : std::min(saved, count) - 1; p >= 0 && !found_; --p) {
        currentPosition_ = p;
        found_ = RecordAccepted(p);
      }
    }
  } catch (...) {
    RestoreState(state);
    currentPosition_ = saved;
    throw;
  }
  RestoreState(state);
  if (!found_) {
    currentPosition_ = saved;
    return false;
  }
  CursorPosChanged();
  Resync(true, true);
  DoAfterScroll();
  return true;
}

// Gives the non-calculated field object for a 0-based table field index, or null if there is none.
TField* TTinyTable::FieldOfTableField(int32_t fieldIdx) const {
  for (int i = 0; i < FieldCount(); ++i)
    if (Fields(i)->FieldNo() == fieldIdx + 1 && !Fields(i)->Calculated()) return Fields(i);
  return nullptr;
}

void TTinyTable::FillKeyBuffer(int keyIndex, const std::vector<int32_t>& fieldIdxes, const std::vector<TValue>& values) {
  TRecordBuffer* buffer = KeyBuffer(keyIndex);
  // The buffer is cleared first, so fields given no value take part in the key as zeros.
  InitRecordData(*buffer);
  // Written in the filter state: the key values are no change of the record the views
  // show, so no field-change notice goes out.
  const TDataSetState state = SetTempState(dsFilter);
  SetFilterBuffer(buffer);
  try {
    // Only as many fields are set as there are both key fields and values; any extra values are
    // ignored.
    for (size_t i = 0; i < fieldIdxes.size() && i < values.size(); ++i) {
      TField* field = FieldOfTableField(fieldIdxes[i]);
      if (field == nullptr)
        Error(FormatText("Key field '%s' has no field object", {tableIO_->FieldDefs().Items(fieldIdxes[i]).Name()}));
      field->SetAsValue(values[i]);
    }
  } catch (...) {
    SetFilterBuffer(filterRecord_.get());
    RestoreState(state);
    throw;
  }
  // The filter buffer is set back to filterRecord_, which the other dsFilter users expect.
  SetFilterBuffer(filterRecord_.get());
  RestoreState(state);
}

bool TTinyTable::FindKey(const std::vector<TValue>& keyValues) {
  CheckBrowseMode();
  if (currentIndex_ < 0) Error(kSNoIndexActive);
  const std::vector<int32_t>& keys = tableIO_->IndexDefs().Items(currentIndex_).FieldIdxes;
  // Fewer values than key fields search on the leading key fields only.
  keyFieldCount_ = static_cast<int>(std::min(keyValues.size(), keys.size()));
  FillKeyBuffer(0, keys, keyValues);
  DoBeforeScroll();
  const TSearchResult found =
      tableIO_->SearchKey(BuffersOf(*KeyBuffer(0)), recordList_, false, keyFieldCount_, currentIndex_);
  // A failed search leaves the position unchanged.
  if (found.Comparison != 0 || found.Position < 0 || found.Position >= RecordListCount()) return false;
  currentPosition_ = found.Position;
  CursorPosChanged();
  Resync(true, true);
  DoAfterScroll();
  return true;
}

// Maps a position in an index's full list to the same record's position in the cursor's list, or
// -1 if the cursor does not show it. The first test is a shortcut for when the cursor shows that
// same unnarrowed list.
int TTinyTable::ListPositionOf(int indexIdx, int position) {
  const TOrderList& list = tableIO_->OrderList(indexIdx + 1);
  const TOrderEntry entry = list[static_cast<size_t>(position)];
  const int count = RecordListCount();
  if (indexIdx == currentIndex_ && !Narrowed() && static_cast<int>(list.size()) == count &&
      recordList_[static_cast<size_t>(position)] == entry)
    return position;
  if (currentIndex_ < 0) {
    // Natural order is ascending record number.
    const auto found = std::lower_bound(recordList_.begin(), recordList_.end(), entry.RecordNo,
                                        [](const TOrderEntry& e, int32_t no) { return e.RecordNo < no; });
    return found != recordList_.end() && found->RecordNo == entry.RecordNo ? static_cast<int>(found - recordList_.begin())
                                                                           : -1;
  }
  // The record's key in the current index narrows the list to its run of equal keys.
  TFieldBuffers& buffers = BuffersOf(*filterRecord_);
  // Reads the record into the filter buffer's items, which overwrites what that buffer held.
  tableIO_->ReadRecord(buffers, list, position);
  const TSearchResult first = tableIO_->SearchKeyEx(buffers, recordList_, false, 0, true, currentIndex_);
  if (first.Comparison != 0) return -1;
  // Mostly the key is unique: the end of the run is only looked for when needed.
  if (recordList_[static_cast<size_t>(first.Position)].RecordNo == entry.RecordNo) return first.Position;
  const TSearchResult last = tableIO_->SearchKeyEx(buffers, recordList_, false, 0, false, currentIndex_);
  // The entries between the first and last equal key are scanned for the record number.
  for (int p = first.Position; p <= last.Position && p < count; ++p)
    if (recordList_[static_cast<size_t>(p)].RecordNo == entry.RecordNo) return p;
  return -1;
}

int TTinyTable::LocateRecord(const std::string& keyFields, const std::vector<TValue>& keyValues, bool caseInsensitive,
                             bool partialKey, bool readRecord) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  std::vector<int32_t> fieldIdxes;
  // Each named field must be a real, non-blob field; its 0-based table index becomes part of the
  // search key.
  for (const std::string& name : SplitFieldNames(keyFields)) {
    TField* field = FieldByName(name);
    if (!SearchableField(field)) Error(FormatText("Field '%s' cannot be searched by value", {field->FieldName()}));
    fields.push_back(field);
    fieldIdxes.push_back(field->FieldNo() - 1);
  }
  if (fields.empty()) Error(FormatText(kSFieldNotFound, {keyFields}));
  std::vector<TValue> values(fields.size());
  // Values missing from keyValues stay default TValue values.
  for (size_t i = 0; i < fields.size() && i < keyValues.size(); ++i) values[i] = keyValues[i];
  FillKeyBuffer(0, fieldIdxes, values);
  TFieldBuffers& search = BuffersOf(*KeyBuffer(0));

  bool textKey = false;
  for (const TField* field : fields)
    textKey = textKey || field->DataType() == ftString || field->DataType() == ftFixedChar || field->DataType() == ftWideString;
  int chosen = -1;
  TTinyIndexDefs& indexes = tableIO_->IndexDefs();
  // An index is used only if its fields are exactly the search fields in the same order; for text
  // keys its case option must also match the request, while for other keys it is ignored.
  for (int k = 0; k < indexes.Count() && chosen < 0; ++k) {
    const TTinyIndexDef& index = indexes.Items(k);
    if (textKey && index.Options.Contains(tiCaseInsensitive) != caseInsensitive) continue;
    if (index.FieldIdxes == fieldIdxes) chosen = k;
  }

  int result = -1;
  if (chosen >= 0) {
    tableIO_->LoadOrderList(chosen + 1, false);
    const TOrderList& list = tableIO_->OrderList(chosen + 1);
    const TSearchResult first = tableIO_->SearchKeyEx(search, list, partialKey, 0, true, chosen);
    // The first equal key in index order is mapped into the cursor's list.
    if (first.Comparison == 0) result = ListPositionOf(chosen, first.Position);
    if (first.Comparison == 0 && result < 0) {
      // A duplicate the cursor does not show must not hide one it shows.
      const TSearchResult last = tableIO_->SearchKeyEx(search, list, partialKey, 0, false, chosen);
      // The first duplicate the cursor shows, in index order, is the one taken.
      for (int p = first.Position + 1; p <= last.Position && result < 0; ++p) result = ListPositionOf(chosen, p);
    }
  } else {
    // Only the key fields are read from each record.
    TFieldBuffers stored = MakeRecordBuffers(*tableIO_);
    for (int f = 0; f < stored.Count(); ++f)
      stored.Items(f).SetActive(std::find(fieldIdxes.begin(), fieldIdxes.end(), f) != fieldIdxes.end());
    const int count = RecordListCount();
    for (int p = 0; p < count && result < 0; ++p) {
      tableIO_->ReadRecord(stored, recordList_, p);
      bool equal = true;
      for (size_t i = 0; i < fieldIdxes.size() && equal; ++i) {
        const int f = fieldIdxes[i];
        const int type = fields[i]->DataType();
        equal = CompareKeyField(KeyValueOf(search.Items(f), type), KeyValueOf(stored.Items(f), type), partialKey,
                                caseInsensitive, type) == 0;
      }
      if (equal) result = p;
    }
  }
  // With readRecord the found record is read into the filter buffer, where LookupValues reads it.
  if (result >= 0 && readRecord) ReadFilterBuffer(result);
  return result;
}

bool TTinyTable::Locate(const std::string& keyFields, const std::vector<TValue>& keyValues, bool caseInsensitive,
                        bool partialKey) {
  CheckBrowseMode();
  DoBeforeScroll();
  // The record is read into the window when the cursor moves there.
  const int position = LocateRecord(keyFields, keyValues, caseInsensitive, partialKey, false);
  if (position < 0) return false;
  currentPosition_ = position;
  CursorPosChanged();
  Resync(true, true);
  DoAfterScroll();
  return true;
}

std::vector<TValue> TTinyTable::LookupValues(const std::string& keyFields, const std::vector<TValue>& keyValues,
                                             const std::string& resultFields) {
  CheckBrowseMode();
  std::vector<TField*> results;
  for (const std::string& name : SplitFieldNames(resultFields)) results.push_back(FieldByName(name));
  std::vector<TValue> values(results.size());
  // A record that is not found gives one default value per result field. The search is
  // case-sensitive and needs the whole key.
  if (LocateRecord(keyFields, keyValues, false, false, true) < 0) return values;
  // Calculated fields are computed for the filter buffer before being read.
  GetCalcFields(*filterRecord_);
  const TDataSetState state = SetTempState(dsFilter);
  SetFilterBuffer(filterRecord_.get());
  try {
    for (size_t i = 0; i < results.size(); ++i) values[i] = results[i]->AsValue();
  } catch (...) {
    RestoreState(state);
    throw;
  }
  RestoreState(state);
  return values;
}

TValue TTinyTable::Lookup(const std::string& keyFields, const std::vector<TValue>& keyValues,
                          const std::string& resultFields) {
  std::vector<TValue> values = LookupValues(keyFields, keyValues, resultFields);
  // Exactly one result field is needed.
  if (values.size() != 1) Error("Lookup gives the value of one field; LookupValues gives several");
  return values[0];
}

// ================================================================ master-detail ranges

void TTinyTable::SetMasterSource(TDataSource* source) {
  // A source that leads back to this cursor would make a loop of master changes.
  if (source != nullptr && IsLinkedTo(source)) Error(kSCircularDataLink);
  masterLink_.SetDataSource(source);
}

void TTinyTable::SetMasterFields(const std::string& fieldNames) { masterLink_.SetFieldNames(fieldNames); }

// Keeps the entries whose first rangeFieldCount_ key fields fall between the low (buffer 1) and
// high (buffer 2) keys. With source keys 1, 3, 3, 5 and a range on 3, the low search gives
// position 1 and the high search position 2, both equal, so entries 1 and 2 are kept. An empty
// source gives an empty list.
void TTinyTable::CutToRange(const TOrderList& source) {
  TOrderList cut(source.Offsets());
  if (!source.empty()) {
    TFieldBuffers& low = BuffersOf(*KeyBuffer(1));
    TFieldBuffers& high = BuffersOf(*KeyBuffer(2));
    const TSearchResult from = tableIO_->SearchKeyEx(low, source, false, rangeFieldCount_, true, currentIndex_);
    const TSearchResult to = tableIO_->SearchKeyEx(high, source, false, rangeFieldCount_, false, currentIndex_);
    // Without an equal key the searches stop next to where it would be: step inside.
    const int start = from.Position + (from.Comparison > 0 ? 1 : 0);
    const int end = std::min(to.Position - (to.Comparison < 0 ? 1 : 0), static_cast<int>(source.size()) - 1);
    for (int p = std::max(start, 0); p <= end; ++p) cut.push_back(source[static_cast<size_t>(p)]);
  }
  recordList_ = std::move(cut);
}

void TTinyTable::ApplyMasterRange(bool goFirst) {
  // Without an index there is no key to range on, and nothing changes.
  if (currentIndex_ < 0) return;
  // A range turns the filter off.
  filtered_ = false;
  if (TDataSet::Active()) CheckBrowseMode();
  const std::vector<int32_t>& keys = tableIO_->IndexDefs().Items(currentIndex_).FieldIdxes;
  const std::vector<TField*>& masterFields = masterLink_.Fields();
  keyFieldCount_ = static_cast<int>(std::min(masterFields.size(), keys.size()));
  // A key search in between changes KeyFieldCount; the range keeps its own.
  rangeFieldCount_ = keyFieldCount_;
  std::vector<TValue> values;
  // The master field values are taken in the master field order and matched to the index's key
  // fields by position.
  for (int i = 0; i < keyFieldCount_; ++i) values.push_back(masterFields[static_cast<size_t>(i)]->AsValue());
  FillKeyBuffer(1, keys, values);
  FillKeyBuffer(2, keys, values);
  // The range is cut from the table's full list for the index, not from a list the cursor already
  // narrowed.
  tableIO_->LoadOrderList(currentIndex_ + 1, true);
  CutToRange(tableIO_->OrderList(currentIndex_ + 1));
  rangeActive_ = true;
  // A detail inside a range cannot be edited.
  canModify_ = false;
  currentPosition_ = -1;
  CursorPosChanged();
  if (goFirst) First();
}

void TTinyTable::MasterChanged() {
  // Callbacks that arrive before the list is open, or after it closes, are ignored.
  if (!TDataSet::Active() || !listOpen_) return;
  ApplyMasterRange(true);
}

void TTinyTable::MasterDisabled() {
  if (!TDataSet::Active() || !listOpen_) return;
  CheckBrowseMode();
  // The full list comes back, and the range state is cleared with it.
  LoadRecordList();
  rangeActive_ = false;
  keyFieldCount_ = 0;
  rangeFieldCount_ = 0;
  // The filter is reapplied here only if it is still on.
  if (filtered_) ActivateFilters();
  currentPosition_ = -1;
  CursorPosChanged();
  First();
}

}  // namespace davuzi
