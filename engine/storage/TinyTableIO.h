// TTinyTableIO: the table-level object beneath the table cursor, one per table of an open
// database, shared by all cursors on that table through a reference count. It loads the
// table's definitions, record table and order lists, appends, changes, deletes and reads
// records, and keeps every index chain on disk in key order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/process/Stream.h"
#include "engine/storage/DavuZIFileIO.h"
#include "engine/storage/DefCollection.h"
#include "engine/storage/FieldBuffers.h"
#include "engine/storage/FileFormat.h"
#include "engine/storage/OrderList.h"
#include "engine/storage/ReadWindow.h"
#include "engine/storage/TinyIndex.h"

namespace davuzi {

struct TAppendPlan;
struct TModifyPlan;
struct TBlobArea;
struct TIndexMove;

// In-memory copies of a table's record items and of an index's link items, as on disk.
using TRecordTabItems = std::vector<TRecordTabItem>;
using TIndexTabItems = std::vector<TIndexTabItem>;

// Called so a cursor can keep its own copies of the orders in step. On append: first
// (-1, -1, entry), then (k, insertion position in list k + 1, entry) for every index k.
using TAppendOrderHook = std::function<void(int indexIdx, int position, const TOrderEntry& entry)>;
// On change: (k, old position, new position) for every index k in which the record moved;
// the new position is where the entry stands once it has been taken out and put back.
// Both hooks are called after every write of the operation succeeded.
using TModifyOrderHook = std::function<void(int indexIdx, int fromPosition, int toPosition)>;

// Result of a key search: a position in the searched list and the comparison of the new key
// with the stored key there (-2: empty list, 0: equal, -1 / 1: the new key is less / greater).
struct TSearchResult {
  int Position = -1;
  int Comparison = -2;
};

class TTinyTableIO {
 public:
  // The connection makes one per table; `fileIO` must outlive this object.
  TTinyTableIO(TDavuZIFileIO* fileIO, const std::string& tableName);
  ~TTinyTableIO();
  TTinyTableIO(const TTinyTableIO&) = delete;
  TTinyTableIO& operator=(const TTinyTableIO&) = delete;

  // ---- Opening ----
  // The first open loads the table under the file lock; every successful open increases
  // OpenCount. On failure ("Table '%s' not found", "General error", a damaged-file error,
  // "Wait for unlock time out") nothing is counted and the next Open loads again.
  void Open();
  // Decreases OpenCount (not below 0); from 1 to 0 a batch still running is ended (a
  // failure to put it in the file is not reported then) and the definitions, order lists
  // and key cache are emptied. Destruction ends a running batch the same way.
  void Close();
  int OpenCount() const { return openCount_; }
  const std::string& TableName() const { return tableName_; }
  // Directory position of the table; -1 until loaded.
  int TableIdx() const { return tableIdx_; }
  // Increases every time the table is (re)loaded from the file, also when a write found
  // that another connection had changed the table: order lists copied before are stale then.
  int64_t LoadGeneration() const { return loadGeneration_; }

  // ---- Records (REQUIRES: open) ----
  // Appends a record built from `buffers` (one item per field, in field order, Active or
  // not), under the file lock, and links it into every index in key order. String items
  // are cut to their slot in place; an ftAutoInc value of 0 is replaced in the buffer by the
  // counter + 1. Raises, writing nothing, for a clash of a unique index ("Invalid unique
  // field value '%s'"), the auto-increment limit or the 2 GiB limit; an I/O error part-way
  // leaves no live half-made record, reloads the table from the file and raises. On any
  // failure the buffers keep their auto-increment value.
  void AppendRecord(TFieldBuffers& buffers, bool flush, const TAppendOrderHook& orderHook = nullptr);
  // Changes the active fields of the record at `position` of list 0, under the file lock,
  // and moves it in every index whose order it changes. Strings are cut to their slot in
  // place; an ftAutoInc value of 0 keeps the stored value (also for keys); a blob value that
  // was never loaded from this record, or failed to load, keeps the stored value.
  // Raises, writing nothing, for a position outside list 0, a clash of a unique index
  // ("Invalid unique field value '%s'"), a record another connection deleted meanwhile or
  // the 2 GiB limit; an I/O error part-way reloads the table from the file and raises.
  void ModifyRecord(TFieldBuffers& buffers, int position, const TModifyOrderHook& orderHook,
                    bool flush);
  // Marks the record at `position` of list 0 deleted, under the file lock, and takes it
  // out of every order list; its block, areas and links stay. Raises, writing nothing, for a
  // position outside list 0 or a record another connection deleted meanwhile.
  void DeleteRecord(int position, bool flush);
  // As ModifyRecord and DeleteRecord, for the record with number `recordNo`, resolved to its
  // position under the file lock, so another connection's delete in between cannot shift it
  // onto another record. Raise "Record %d of table '%s' does not exist" or "Record %d of
  // table '%s' is deleted", writing nothing.
  void ModifyRecordNo(TFieldBuffers& buffers, int32_t recordNo, bool flush);
  void DeleteRecordNo(int32_t recordNo, bool flush);
  // Fills the active items from the record at `position` of `list` (blob items learn
  // where their value lies; they load it when first read). Raises for a position outside
  // the list or a record block outside the file.
  void ReadRecord(TFieldBuffers& buffers, const TOrderList& list, int position);
  void ReadRecord(TFieldBuffers& buffers, int listIdx, int position);
  // Between BeginBulkRead and EndBulkRead (nested pairs allowed), ReadRecord takes record
  // blocks that lie one after another from one read of many file bytes. For a single pass
  // over many records: the bytes are the file as it was when read (a write of this process
  // drops them; one of another process is not seen until the pass ends).
  void BeginBulkRead() { window_.Begin(); }
  void EndBulkRead() { window_.End(); }
  // Replaces `stream`'s content with the decoded value of field `fieldNo` of record
  // `recordNo`, read from the file. Raises for numbers out of range or damaged data.
  void ReadFieldValue(TStream& stream, int32_t recordNo, int fieldNo);

  // ---- Write batches ----
  // Between BeginBatch and EndBatch (nested pairs count) this object holds the file lock,
  // so its appends, changes and deletes find the table up to date without reading the file,
  // and their writes are gathered into operations of about BatchGroupBytes that reach the
  // file each as a whole, through the journal. A write that raises inside a batch leaves the
  // batch as the write before it left it. A crash loses at most the records gathered since
  // the last group reached the file; the file stays sound. EndBatch puts the rest in the
  // file and releases the lock; when a group fails to reach the file, the write that closed
  // it (or EndBatch) raises, and the records gathered since the group before are not in the
  // file (the table is reloaded from it). BeginBatch raises like a write ("Wait for unlock
  // time out", "Table '%s' not found") and holds nothing then. REQUIRES (both): open.
  void BeginBatch();
  void EndBatch();
  bool InBatch() const { return batchDepth_ > 0; }
  // Bytes of writes gathered before a batch puts them in the file (tests use small values).
  int64_t BatchGroupBytes() const { return batchGroupBytes_; }
  void SetBatchGroupBytes(int64_t bytes) { batchGroupBytes_ = std::max<int64_t>(1, bytes); }

  // ---- Order lists ----
  // List k (0: live records in natural order; k + 1: index k's order).
  // REQUIRES: 0 <= k < OrderListCount().
  const TOrderList& OrderList(int k) const { return orderLists_[static_cast<size_t>(k)]; }
  int OrderListCount() const { return static_cast<int>(orderLists_.size()); }
  // Builds list k when it was not built; with `reload` first brings the whole table up to
  // date with the file under the file lock (a change by another connection reloads it).
  void LoadOrderList(int k, bool reload);

  // ---- Indexes ----
  // Binary search of `list` (in the order of index k) for the key in `buffers`, over the
  // first `keyFieldCount` key fields (0: all); stops at the first equal key it meets.
  // With `partial`, string keys holding "*" compare only the characters before it.
  TSearchResult SearchKey(const TFieldBuffers& buffers, const TOrderList& list, bool partial,
                          int keyFieldCount, int indexIdx);
  // As SearchKey, but finds the first (`first`) or last equal key; without an equal key,
  // the last probed position and the comparison there.
  TSearchResult SearchKeyEx(const TFieldBuffers& buffers, const TOrderList& list, bool partial,
                            int keyFieldCount, bool first, int indexIdx);
  // Where a record with these values goes in list k + 1 (0 in an empty list).
  int InsertPosition(const TFieldBuffers& buffers, int indexIdx);
  // The first index with tiPrimary, or -1.
  int PrimaryIndex() const;
  // Raise "Invalid unique field value '%s'" when a primary or unique index already holds
  // the key of `buffers` (for a change: held by a record other than the one at natural
  // position `position`).
  void CheckUniqueAppend(const TFieldBuffers& buffers);
  void CheckUniqueModify(const TFieldBuffers& buffers, int position);
  // Position in list `toList` of the record at `position` of list `fromList`; -1 when the
  // position lies outside `fromList` or the record is not in `toList`.
  int MapPosition(int fromList, int position, int toList) const;

  // ---- Definitions and layout (valid while open) ----
  TTinyFieldDefs& FieldDefs() { return fieldDefs_; }
  TTinyIndexDefs& IndexDefs() { return indexDefs_; }
  int32_t RecordSize() const { return recordSize_; }
  const std::vector<int32_t>& FieldOffsets() const { return fieldOffsets_; }
  int AutoIncFieldIdx() const { return autoIncFieldIdx_; }
  const TTableHeader& TableHeader() const { return header_; }
  const std::vector<int32_t>& RecTabChunkOffsets() const { return recTabChunkOffsets_; }
  const std::vector<int32_t>& IdxTabChunkOffsets(int indexIdx) const {
    return idxTabChunkOffsets_[static_cast<size_t>(indexIdx)];
  }
  // Whether the field's values pass through encryption / compression.
  bool FieldEncrypted(int fieldNo) const;
  bool FieldCompressed(int fieldNo) const;
  // Bytes held in memory for the chunk offsets, the order lists and the block offsets they
  // share, and for the key cache.
  int64_t MemoryUsage() const;
  int64_t KeyCacheMemoryUsage() const { return keyCache_.MemoryUsage(); }
  TDavuZIFileIO* FileIO() const { return fileIO_; }

 private:
  struct TRecordImage;
  struct TEncodedBlob;
  struct TWriteScope;

  void RequireOpen() const;
  // RequireOpen, and the table is loaded (its lists exist).
  void RequireLoaded() const;
  // Loading. REQUIRES: the file lock is held.
  void LoadTable();
  void UnloadTable();
  void LoadRecordTab(TRecordTabItems& recTabItems);
  // Fills `next` (the next-record number of every record) and index k's chunk offsets.
  void LoadIndexTab(int indexIdx, std::vector<int32_t>& next);
  void BuildOrderList(int k, const TRecordTabItems& recTabItems);
  // Brings the in-memory table up to date with the file: reloads it when the table header
  // on disk differs from the one last loaded or written. REQUIRES: the file lock is held.
  void Refresh();
  // Refresh, which a batch needs only once.
  void RefreshForWrite();
  // After a write inside a batch: puts the gathered group in the file once it is large enough.
  void EndOfBatchWrite();
  void EndBatchQuietly() noexcept;
  // Commits the batch's gathering operation; a failure reloads the table and raises.
  void CommitBatchGroup(bool again);
  // Cheap check for searches without the lock: when the header on disk is not the one
  // loaded, the key cache stops being used until the next load.
  void CheckKeyCache();
  // Reloads after a failed write so memory matches the file again; a reload that fails
  // too leaves the table marked stale for the next write.
  void RecoverAfterFailure() noexcept;

  // Values of a new record in slot layout (plain, before encryption), with blob streams.
  void BuildImage(TFieldBuffers& buffers, TRecordImage& image, const uint8_t* storedBlock,
                  bool modify, int32_t blockOffset);
  TKeySource KeySourceOf(const TRecordImage& image) const;
  TKeySource KeySourceOf(const TFieldBuffers& buffers) const;
  std::string KeyValuesText(const TKeySource& key, int indexIdx);
  void RaiseUniqueError(const TKeySource& key, int indexIdx);
  void CheckUniqueAppendKey(const TKeySource& key);
  void CheckUniqueModifyKey(const TKeySource& key, int position);

  // Key comparisons and searches over a list, optionally skipping one entry.
  int CompareKey(const TKeySource& key, const TOrderList& list, size_t position, bool partial, int keyFieldCount,
                 int indexIdx);
  TSearchResult SearchKeyIn(const TKeySource& key, const TOrderList& list, int skip, bool partial,
                            int keyFieldCount, int indexIdx);
  TSearchResult SearchKeyExIn(const TKeySource& key, const TOrderList& list, bool partial,
                              int keyFieldCount, bool first, int indexIdx);
  int InsertPositionIn(const TKeySource& key, const TOrderList& list, int skip, int indexIdx);
  // Whether the key sorts after every entry of `list` (in the order of index `indexIdx`).
  bool AfterLast(const TKeySource& key, const TOrderList& list, int indexIdx);
  // The decoded stored key field of the record at `position` of `list` (number `recordNo`),
  // from the cache or the file.
  TKeyValue StoredKey(const TOrderList& list, size_t position, int32_t recordNo, int fieldNo, std::string& scratch);

  // On-disk pieces.
  int64_t RecordItemOffset(int32_t recordNo) const;
  int64_t LinkItemOffset(int indexIdx, int32_t recordNo) const;
  TIndexTabItem ReadLinkItem(int indexIdx, int32_t recordNo);
  void WriteLinkItem(int indexIdx, const TIndexTabItem& item);
  void MarkDeleted(int64_t itemOffset);
  void ReadFieldData(TStream& stream, int64_t itemOffset, int fieldNo);
  void WriteHeaderRun(int32_t from, int32_t length);
  void WriteWholeHeader();
  void BumpChangeCount();
  // Blob values: encoded (with the CRC32 of the plain value when the database verifies),
  // written with their padding, and read back and rewritten a bounded number of times.
  std::unique_ptr<TEncodedBlob> EncodeBlob(int fieldNo, TMemoryStream* value);
  void WriteArea(const TEncodedBlob& blob);
  void VerifyBlobArea(TEncodedBlob& blob);
  void WriteIndexHead(int indexIdx, int32_t recordNo);
  // Encodes into `block` the slots the image writes and, for each encoded blob, the
  // descriptor of the area it is given from `areas` (one per blob, in the same order).
  void EncodeBlock(const TRecordImage& image, std::vector<std::unique_ptr<TEncodedBlob>>& blobs,
                   const std::vector<TBlobArea>& areas, uint8_t* block);
  // The writes of an append or a change as planned (see RecordWritePlan), in an order that
  // keeps the file sound, then the same change in memory. REQUIRES: the file lock is held.
  void CommitAppend(const TAppendPlan& plan, const TRecordImage& image, const TKeySource& key,
                    std::vector<std::unique_ptr<TEncodedBlob>>& blobs, int32_t counter);
  void CommitModify(const TModifyPlan& plan, const TOrderEntry& entry, const std::vector<uint8_t>& block,
                    const TRecordImage& image, const TKeySource& key,
                    std::vector<std::unique_ptr<TEncodedBlob>>& blobs, int32_t counter);
  // The writes of a change or delete of the live record at `position` of list 0, with its
  // memory, committed as `operation`. REQUIRES: the file lock is held and the table refreshed.
  std::vector<TIndexMove> ModifyLocked(TWriteOperation& operation, TFieldBuffers& buffers, int position, bool flush);
  void DeleteLocked(TWriteOperation& operation, int position, bool flush);
  // Commits the operation, verifying the blob areas written when the database asks for it;
  // when that fails, memory is reloaded from the file before the raise.
  void CommitOperation(TWriteOperation& operation, bool flush, std::vector<std::unique_ptr<TEncodedBlob>>& blobs);
  // Natural position of a live record by number, or the does-not-exist / is-deleted error.
  int LivePositionOf(int32_t recordNo) const;
  int FindInList(const TOrderList& list, int32_t recordNo) const;
  // Position in index `indexIdx`'s list of the record at natural position `naturalPosition`,
  // found by its stored key; -1 when it is not there.
  int IndexPositionOf(int indexIdx, int naturalPosition);
  int NaturalPositionOf(int32_t recordNo) const;

  TDavuZIFileIO* fileIO_;
  std::string tableName_;
  int openCount_ = 0;
  int tableIdx_ = -1;
  bool loaded_ = false;
  // A write failed and the reload after it failed too: the next write reloads.
  bool stale_ = false;
  // The operation depth a failed write unwinds to (what is around the write stays).
  int recoverDepth_ = 0;
  int batchDepth_ = 0;
  // Inside a batch: the table and the header's before-image were read since the file last
  // changed, so a write needs no Refresh.
  bool batchFresh_ = false;
  std::unique_ptr<TWriteOperation> batchOperation_;
  int64_t batchGroupBytes_ = 1 << 20;
  int64_t loadGeneration_ = 0;
  int32_t headerOffset_ = 0;
  TTableHeader header_;
  // The header exactly as last read or written, to notice changes by other connections.
  std::vector<uint8_t> headerImage_;
  // The header as Refresh last read it from the file (a write operation's before-image).
  std::vector<uint8_t> headerOnDisk_;
  TTinyFieldDefs fieldDefs_;
  TTinyIndexDefs indexDefs_;
  int32_t recordSize_ = 0;
  std::vector<int32_t> fieldOffsets_;
  std::vector<int32_t> slotSizes_;
  int autoIncFieldIdx_ = -1;
  std::vector<int32_t> recTabChunkOffsets_;
  std::vector<std::vector<int32_t>> idxTabChunkOffsets_;
  std::vector<TOrderList> orderLists_;
  // Block offsets by record number, shared by the order lists and the cursors' copies.
  std::shared_ptr<TRecordOffsets> recordOffsets_;
  TKeyCache keyCache_;
  TReadWindow window_;
  // ReadRecord's copy of the record block, kept so a scan allocates nothing per record.
  std::vector<uint8_t> readBlock_;
  // Bytes ReadRecord reads behind the block: what the blob areas of the last record read
  // needed, with some room.
  int32_t readAhead_ = 0;
  // The blob values ReadRecord handed out lately were read by the caller.
  bool blobsWanted_ = false;
};

// Holds a write batch of a table for its lifetime. End puts the batch in the file and may
// raise; a guard left without End (an exception on its way) ends the batch quietly, keeping
// every record written before.
class TWriteBatch {
 public:
  explicit TWriteBatch(TTinyTableIO& table) : table_(&table) { table.BeginBatch(); }
  ~TWriteBatch() {
    if (table_ == nullptr) return;
    try {
      table_->EndBatch();
    } catch (...) {
    }
  }
  TWriteBatch(const TWriteBatch&) = delete;
  TWriteBatch& operator=(const TWriteBatch&) = delete;
  void End() {
    TTinyTableIO* table = table_;
    table_ = nullptr;
    table->EndBatch();
  }

 private:
  TTinyTableIO* table_;
};

// Holds a bulk read of a table for its lifetime.
class TBulkReadGuard {
 public:
  explicit TBulkReadGuard(TTinyTableIO& table) : table_(table) { table_.BeginBulkRead(); }
  ~TBulkReadGuard() { table_.EndBulkRead(); }
  TBulkReadGuard(const TBulkReadGuard&) = delete;
  TBulkReadGuard& operator=(const TBulkReadGuard&) = delete;

 private:
  TTinyTableIO& table_;
};

}  // namespace davuzi
