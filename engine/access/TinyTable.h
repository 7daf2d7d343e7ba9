// The table cursor: how the application reads and writes one table of a connection. Three
// layers on the dataset layer: TTDBDataSet acquires and releases the connection through its
// session, TTDEDataSet lays out record buffers and gives field values, bookmarks and record
// numbers, TTinyTable opens the table, keeps its own ordered record list and writes records
// through the table I/O object.
//
// Record buffer: one slot per data field in field-list order (a blob field's slot holds the
// address of the buffer's own TOptimBlobStream), then, privately, a slot per key field that
// has no field object, so key searches and unique checks always see a whole key. A
// bookmark is the record number + 1 (record 0 must not look like "no bookmark").
//
// Seams for filters, key searches and ranges: RecordList() (the list the cursor shows, which
// a filter or range narrows), KeyBuffer(i) with the set-key state, SearchKey over RecordList
// (SearchRecordList) and the empty ActivateFilters / DeactivateFilters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/CursorFilter.h"
#include "engine/access/DataSet.h"
#include "engine/access/DataSetClient.h"
#include "engine/access/MasterDataLink.h"
#include "engine/storage/FieldBuffers.h"
#include "engine/storage/OrderList.h"
#include "engine/storage/TableDefTypes.h"
#include "engine/storage/TinyTableIO.h"

namespace davuzi {

class TTinyDatabase;
class TTinySession;

inline constexpr const char* kSDatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr const char* kSTableNotFound = "Table '%s' not found";
inline constexpr const char* kSRecordNotFound = "Record not found";
inline constexpr const char* kSNoIndexActive = "No index currently active";

// The cursor's filter options: TFilterOption bits (foCaseInsensitive, foNoPartialCompare).
using TFilterOptions = uint8_t;
// OnFilterRecord: `accept` starts true; the handler reads the record through field objects.
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;

// ---- TTDBDataSet: the connection by name ----
class TTDBDataSet : public TDataSet, public TTDBDataSetClient {
 public:
  // An owner that is a connection hands over its DatabaseName and SessionName.
  explicit TTDBDataSet(TComponent* owner = nullptr);
  ~TTDBDataSet() override;

  const std::string& DatabaseName() const { return databaseName_; }
  // Only while closed (and without a connection, "Cannot perform this operation on an open
  // database"); while loading it is only stored.
  virtual void SetDatabaseName(const std::string& databaseName);
  // The connection in use while open; null while closed.
  TTinyDatabase* Database() const { return database_; }
  // The session the connection came from; null while closed.
  TTinySession* Session() const { return session_; }

  // ---- TTDBDataSetClient ----
  bool Active() const override { return TDataSet::Active(); }
  void CloseForDatabase() override { Close(); }
  void DatabaseConnectChange(bool) override {}
  const std::string& SessionName() const override { return sessionName_; }
  // Only while closed.
  void SetSessionName(const std::string& sessionName) override;
  void AssignSessionName(const std::string& sessionName) override { sessionName_ = sessionName; }

 protected:
  // Acquires the connection (session's OpenDatabase, registration, password), then
  // OpenTable; when anything fails the connection is released again before the error goes on.
  void InternalOpen() final;
  // CloseTable, then the connection goes back to its session.
  void InternalClose() final;
  virtual void OpenTable() = 0;
  // Must not throw for a connection that already dropped its tables.
  virtual void CloseTable() = 0;

 private:
  void AcquireDatabase();
  void ReleaseDatabase();

  std::string databaseName_;
  std::string sessionName_;
  TTinyDatabase* database_ = nullptr;
  TTinySession* session_ = nullptr;
};

// ---- TTDEDataSet: record buffers, field values, bookmarks, record numbers ----
class TTDEDataSet : public TTDBDataSet {
 public:
  using TTDBDataSet::TTDBDataSet;
  // The public calls of the same names, beside the hooks overridden below.
  using TDataSet::CreateBlobStream;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;

  // Medium of a connection the session creates for this cursor.
  TDavuZIMediumType MediumType() const override { return mediumType_; }
  // Only while closed; a connection of the session named DatabaseName takes it too.
  void SetMediumType(TDavuZIMediumType mediumType) override;
  bool HasMediumType() const override { return true; }

  // The record buffer the current state selects (see TDataSet::GetActiveRecBuf); in the
  // set-key state the key buffer being filled.
  TRecordBuffer* GetActiveRecBuf() override;
  // Counts edits and inserts started: a blob stream opened in one refuses to write in another.
  int64_t EditSerial() const { return editSerial_; }
  // The buffer's blob stream of data field `fieldNo`, or null.
  TOptimBlobStream* BlobStreamOf(TRecordBuffer& buffer, int fieldNo) const;

 protected:
  // Field layout of the table's fields in the cursor: the field object for each table
  // field (null when the cursor has none) and the table's field types.
  struct TSlotLayout {
    // Per table field: offset of its slot in the buffer, or -1 for an unbuffered field.
    std::vector<int32_t> Offsets;
    std::vector<int32_t> Sizes;
    std::vector<int> Types;
    std::vector<bool> Blob;
    // Key fields buffered only for the cursor's own searches (no field object).
    std::vector<bool> KeyOnly;
    int32_t RecordDataSize = 0;
  };
  // The cursor's part of a record buffer, with its field buffers bound to its own bytes.
  struct TTableRecord : TRecordData {
    std::vector<uint8_t> Data;
    std::vector<std::unique_ptr<TOptimBlobStream>> Streams;  // per table field, or null
    TFieldBuffers Buffers;
  };

  // Lays out the buffers for the bound fields; `keyFields` marks table fields that need a
  // slot even without a field object.
  void BuildLayout(TDavuZIFileIO* fileIO, const std::vector<bool>& keyFields);
  void ClearLayout() { layout_ = TSlotLayout(); }
  const TSlotLayout& Layout() const { return layout_; }
  static TFieldBuffers& BuffersOf(TRecordBuffer& buffer) { return buffer.DataAs<TTableRecord>().Buffers; }
  // Takes the key-only items out of a change (the table layer then keeps their stored
  // values, which another cursor may have changed since this buffer was read) and back in.
  void SetKeyOnlyActive(TRecordBuffer& buffer, bool active);

  std::unique_ptr<TRecordData> CreateRecordData() override;
  void InitRecordData(TRecordBuffer& buffer) override;
  bool GetFieldData(const TRecordBuffer& buffer, TField* field, void* value) override;
  const uint8_t* FieldSlot(const TRecordBuffer& buffer, TField* field) override;
  bool BlobValue(TRecordBuffer& buffer, TField* field, std::span<const uint8_t>& value) override;
  void SetFieldData(TRecordBuffer& buffer, TField* field, const void* value) override;
  std::unique_ptr<TStream> CreateBlobStream(TRecordBuffer& buffer, TField* field, TBlobStreamMode mode) override;
  void InternalEdit() override { ++editSerial_; }
  void InternalInsert() override { ++editSerial_; }

  // Filter seams, empty here.
  virtual void ActivateFilters() {}
  virtual void DeactivateFilters() {}
  // Reads entry `position` of the cursor's list into `buffer`; raises outside the list.
  virtual void ReadRecordData(TRecordBuffer& buffer, int position) = 0;

  // Key buffers 0 (key search), 1 (range start), 2 (range end) and the one being filled.
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  TRecordBuffer* KeyBuffer(int index) const { return keyBuffers_[static_cast<size_t>(index)].get(); }
  void SetKeyBuffer(TRecordBuffer* buffer) { keyBuffer_ = buffer; }

 private:
  TDavuZIMediumType mediumType_ = mtDisk;
  TDavuZIFileIO* fileIO_ = nullptr;
  TSlotLayout layout_;
  int64_t editSerial_ = 0;
  std::unique_ptr<TRecordBuffer> keyBuffers_[3];
  TRecordBuffer* keyBuffer_ = nullptr;
};

// An index as the cursor describes it: key field names comma-separated (quoted when they
// hold blanks, commas or quotes) and the table's options.
struct TIndexDef {
  std::string Name;
  std::string Fields;
  TTDIndexOptions Options;
};

class TIndexDefs {
 public:
  void Clear() { items_.clear(); }
  void Add(TIndexDef def) { items_.push_back(std::move(def)); }
  int Count() const { return static_cast<int>(items_.size()); }
  // REQUIRES: 0 <= index < Count().
  const TIndexDef& Items(int index) const { return items_.at(static_cast<size_t>(index)); }
  // Position of the index named `name` (ASCII case ignored), or -1.
  int IndexOf(const std::string& name) const;

 private:
  std::vector<TIndexDef> items_;
};

// ---- TTinyTable: one table ----
class TTinyTable : public TTDEDataSet {
 public:
  explicit TTinyTable(TComponent* owner = nullptr);
  ~TTinyTable() override;

  const std::string& TableName() const { return tableName_; }
  // Only while closed.
  void SetTableName(const std::string& tableName);
  // Empty: the primary index, if any. A name no index has falls back the same way. On an
  // open cursor: finishes an edit, reloads the list for the index and goes to the first record.
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& indexName);
  // Takes effect at once, also while open.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  // Clears TableName and IndexName, also when the name is unchanged.
  void SetDatabaseName(const std::string& databaseName) override;

  TIndexDefs& IndexDefs() { return indexDefs_; }
  // Index in use, 0-based in the table's indexes; -1 for natural order.
  int CurrentIndex() const { return currentIndex_; }
  // The list the cursor shows and the position in it (-1 before the first record).
  const TOrderList& RecordList() const { return recordList_; }
  int CurrentPosition() const { return currentPosition_; }
  TTinyTableIO* TableIO() const { return tableIO_; }

  bool BookmarkValid(const TBookmark& bookmark) override;

  // ---- Filters ----
  // While closed only stored (the filter is activated on opening). While open: finishes an
  // edit, activates or deactivates the filter when the value changes, and in every case
  // goes to the first record. A failed activation leaves the filter off.
  bool Filtered() const override { return filtered_; }
  void SetFiltered(bool value) override;
  // While open a non-empty text is parsed at once (a syntax error changes nothing); when
  // the text or the options change under an active filter it is applied again, and when
  // that fails the old text and options are applied again (or the filter switched off)
  // before the error goes on.
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& text);
  TFilterOptions FilterOptions() const { return filterOptions_; }
  void SetFilterOptions(TFilterOptions options);
  TFilterRecordEvent OnFilterRecord;
  // Raised for every record of the list while a filter is activated, with the share done
  // so far (0 for the first record, never 100).
  TOnProgressEvent OnFilterProgress;
  // Equality filters on leading key fields take their candidates from the index (on by
  // default); off, activation reads every record. The result is the same either way.
  bool FilterIndexPath() const { return filterIndexPath_; }
  void SetFilterIndexPath(bool value) { filterIndexPath_ = value; }

  // ---- Searches ----
  // The next / prior record the filter text and OnFilterRecord accept, whether or not
  // Filtered is on; not found leaves the cursor where it was.
  bool FindRecord(bool restart, bool goForward) override;
  // Whether the last FindRecord found a record.
  bool Found() const { return found_; }
  // The first record of the list whose `keyFields` (";"-separated) equal `keyValues`;
  // through an index whose key fields are exactly these (and, for text keys, whose case
  // option matches), else by reading the list. An unknown field raises "Field '%s' not
  // found". Found: the record becomes current.
  bool Locate(const std::string& keyFields, const std::vector<TValue>& keyValues, bool caseInsensitive,
              bool partialKey) override;
  // The value of `resultFields` (one field) of the record Locate would find, without
  // moving; null when there is none. LookupValues gives one value per result field.
  TValue Lookup(const std::string& keyFields, const std::vector<TValue>& keyValues,
                const std::string& resultFields) override;
  std::vector<TValue> LookupValues(const std::string& keyFields, const std::vector<TValue>& keyValues,
                                   const std::string& resultFields);
  // A record of the list whose leading key fields of the current index equal `keyValues`
  // (as many fields as values are given, at most the index's). Raises "No index currently
  // active" in natural order. Not found: false, and the cursor stays.
  bool FindKey(const std::vector<TValue>& keyValues);

  // ---- Master-detail ----
  // The master; "Circular datalinks are not allowed" when it follows this cursor.
  TDataSource* MasterSource() const { return masterLink_.DataSource(); }
  void SetMasterSource(TDataSource* source);
  // Master field names, ";"-separated: master field i gives key field i of the current
  // index. An unknown name (master open) raises and keeps the old names.
  const std::string& MasterFields() const { return masterLink_.FieldNames(); }
  void SetMasterFields(const std::string& fieldNames);
  TDataSource* DataSource() override { return masterLink_.DataSource(); }
  // A master range narrows the list (the cursor is read-only while it holds). Each time the
  // master's record changes the range is applied anew over the index's full list, which
  // switches Filtered off; a filter switched on afterwards narrows the range further.
  bool RangeActive() const { return rangeActive_; }
  // Leading index fields a key search or range compares.
  int KeyFieldCount() const { return keyFieldCount_; }

 protected:
  void OpenTable() override;
  void CloseTable() override;
  bool IsCursorOpen() const override { return listOpen_; }
  TGetResult GetRecord(TRecordBuffer& buffer, TGetMode mode, bool check) override;
  void ReadRecordData(TRecordBuffer& buffer, int position) override;
  void InternalFirst() override { currentPosition_ = -1; }
  void InternalLast() override { currentPosition_ = RecordListCount(); }
  int32_t GetRecordCount() override { return RecordListCount(); }
  int32_t GetRecNo() override;
  void InternalSetRecNo(int32_t value) override { currentPosition_ = value - 1; }
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalAddRecord(TRecordBuffer& buffer, bool append) override;
  void InternalPost(TRecordBuffer& buffer) override;
  void InternalDelete(TRecordBuffer& buffer) override;
  void InternalRefresh() override;
  void InternalEdit() override;
  bool GetCanModify() override;
  void InternalHandleException() override {}

  // Where a record with the key in `buffers` goes in RecordList (0..count).
  int KeyPosition(TFieldBuffers& buffers);
  // Filter and range seams.
  virtual bool Narrowed() const { return filtered_ || rangeActive_; }
  void ActivateFilters() override;
  void DeactivateFilters() override;

 private:
  int RecordListCount() const { return static_cast<int>(recordList_.size()); }
  int SelectIndex() const;
  void LoadRecordList();
  void FillDefs();
  // Position of `recordNo` in RecordList, or -1.
  int FindInRecordList(int32_t recordNo) const;
  // Natural position (in list 0) of the buffer's record; "Record not found" when gone.
  int NaturalPosition(const TRecordBuffer& buffer);
  // The buffer's record must be the one at CurrentPosition.
  void CheckCurrent(const TRecordBuffer& buffer);
  bool FlushOnWrite() const;
  // Writes `buffers` over the record at natural position `natural` and moves its entry.
  void ModifyRecord(TFieldBuffers& buffers, int natural, int32_t recordNo);

  // ---- filters, searches and ranges ----
  // Whether the record at `position` passes OnFilterRecord and the filter text (parsed).
  bool RecordAccepted(int position);
  // Parses the filter text against the table when it is not empty.
  void PrepareFilter();
  // Stores a parsed text and the options; under an active filter applies them, falling back
  // to the old ones (or no filter) when that fails, and goes to the first record.
  void ChangeFilter(const std::string& text, TFilterOptions options);
  // First after a failure, when the failure's error goes on.
  void FirstAfterFailure();
  // Deactivate, then activate; the list is narrowed by the range again in between.
  void ReapplyFilter();
  // After the list was loaded again: the range, then the filter.
  void NarrowAfterReload();
  // The common search of Locate and Lookup: the position in the list, or -1; with
  // `readRecord` the record found is read into the filter buffer.
  int LocateRecord(const std::string& keyFields, const std::vector<TValue>& keyValues, bool caseInsensitive,
                   bool partialKey, bool readRecord);
  // Position in the list of the record at `position` of index k's full list, or -1.
  int ListPositionOf(int indexIdx, int position);
  // Empties key buffer `keyIndex` and gives table field fieldIdxes[i] the value values[i]
  // (while both exist) through its field object, found by field number.
  void FillKeyBuffer(int keyIndex, const std::vector<int32_t>& fieldIdxes, const std::vector<TValue>& values);
  // The data field object of table field `fieldIdx` (0-based), or null.
  TField* FieldOfTableField(int32_t fieldIdx) const;
  // Cuts `source` to the entries between key buffers 1 and 2 (KeyFieldCount fields).
  void CutToRange(const TOrderList& source);
  void ApplyMasterRange(bool goFirst);
  void MasterChanged();
  void MasterDisabled();
  void ReadFilterBuffer(int position);

  std::string tableName_;
  std::string indexName_;
  bool readOnly_ = false;
  TTinyTableIO* tableIO_ = nullptr;
  bool listOpen_ = false;
  TOrderList recordList_;
  int currentPosition_ = -1;
  int currentIndex_ = -1;
  bool canModify_ = false;
  TIndexDefs indexDefs_;

  bool filtered_ = false;
  std::string filter_;
  TFilterOptions filterOptions_ = 0;
  bool filterIndexPath_ = true;
  TCursorFilter filterExpr_;
  // The framework's temporary buffer: the filter state reads field objects from it.
  std::unique_ptr<TRecordBuffer> filterRecord_;
  TMasterDataLink masterLink_;
  bool found_ = false;
  bool rangeActive_ = false;
  int keyFieldCount_ = 0;
  // Leading index fields the master range compares (key buffers 1 and 2).
  int rangeFieldCount_ = 0;
};

}  // namespace davuzi
