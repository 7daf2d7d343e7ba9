/*
 * Reads and writes one table. LoadTable decodes its header and walks the record-table and link
 * chains into order lists: list 0 holds live records by record number and list k + 1 those of
 * index k by key, all sharing one array of block offsets. Reads, searches and unique checks use
 * these lists and the key cache. Each write opens a TWriteScope, builds a record image and key,
 * asks RecordWritePlan for a plan, writes it in an order that keeps the file sound and commits the
 * operation. A failure abandons that operation and reloads; a batch holds the lock across writes
 * and commits in groups.
 */
#include "engine/storage/TinyTableIO.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/process/DatabaseError.h"
#include "engine/process/HashBase.h"
#include "engine/storage/DateValue.h"
#include "engine/storage/FieldType.h"
#include "engine/storage/FieldValue.h"
#include "engine/storage/RecordWritePlan.h"
#include "engine/storage/ValueCompare.h"
#include "engine/storage/WriteGround.h"

namespace davuzi {

namespace {

// A CRC32-verified blob write is repeated at most this often before it is given up.
constexpr int kMaxVerifiedWrites = 8;
// At most this many bytes behind a record block are read with it, for its blob areas.
constexpr int32_t kMaxReadAhead = 4096;

std::string IntText(int64_t value) { return std::to_string(value); }

}  // namespace

// BuildImage fills it and KeySourceOf takes keys out of it; StoredBlobs owns the streams that
// Blobs points to for kept key blobs, so the image must outlive any key built from it.
struct TTinyTableIO::TRecordImage {
  std::vector<uint8_t> Plain;                                // RecordSize bytes, every slot decoded
  std::vector<TMemoryStream*> Blobs;                         // per field: the blob value, or null
  std::vector<std::unique_ptr<TMemoryStream>> StoredBlobs;   // stored blob keys read for comparison
  std::vector<bool> Write;                                   // per field: the slot takes a new value
};

// A blob value encoded for writing, and the area it goes to.
struct TTinyTableIO::TEncodedBlob {
  int FieldNo = 0;
  // Never null after EncodeBlob, because a null value encodes as the empty Empty stream. For a
  // nested commit, CommitOperation copies the value into Empty and points this at it, so the blob
  // owns what it later verifies.
  TMemoryStream* Plain = nullptr;  // the value, or Empty
  TMemoryStream Empty;
  TMemoryStream Stored;
  TBlobArea Area;
  // CRC32 of the plain value, set only when the file's DP header asks for CRC32; VerifyBlobArea
  // checks decoded read-backs against it.
  uint32_t PlainCrc = 0;
};

// What one write needs: the file lock, an all-or-nothing operation and a table up to date
// with the file. A failure inside unwinds the operation and nothing around it.
struct TTinyTableIO::TWriteScope {
  // Lock is declared before Operation, so the operation begins under the lock and ends before the
  // lock is released. recoverDepth_ records the depth outside this operation, so
  // RecoverAfterFailure abandons only this write's nesting, and the refresh then reads inside the
  // operation.
  explicit TWriteScope(TTinyTableIO& table) : Lock(*table.fileIO_), Operation(*table.fileIO_) {
    table.recoverDepth_ = Operation.OuterDepth();
    table.RefreshForWrite();
  }
  TFileLockGuard Lock;
  TWriteOperation Operation;
};

TTinyTableIO::TTinyTableIO(TDavuZIFileIO* fileIO, const std::string& tableName)
    : fileIO_(fileIO), tableName_(tableName) {}

// Ends an open batch without throwing out of the destructor.
TTinyTableIO::~TTinyTableIO() { EndBatchQuietly(); }

void TTinyTableIO::EndBatchQuietly() noexcept {
  if (batchDepth_ == 0) return;
  // The depth is set to one so that a single EndBatch ends the batch however deeply it is nested;
  // its errors are dropped.
  batchDepth_ = 1;
  try {
    EndBatch();
  } catch (...) {
  }
}

// ---- Opening and loading ---------------------------------------------------------------------

void TTinyTableIO::Open() {
  // Loads on the first open, and again on a later open when the table is not loaded after a failed
  // load or reload; other opens only count.
  if (openCount_ == 0 || !loaded_) {
    TFileLockGuard fileLock(*fileIO_);
    LoadTable();
    stale_ = false;
  }
  ++openCount_;
}

void TTinyTableIO::Close() {
  // An unbalanced Close is ignored; only the last one unloads.
  if (openCount_ == 0) return;
  if (--openCount_ > 0) return;
  // A batch left open keeps what it wrote and lets the lock go.
  EndBatchQuietly();
  UnloadTable();
}

void TTinyTableIO::RequireOpen() const {
  if (openCount_ <= 0) DatabaseErrorFmt("Table '%s' is not open", {tableName_});
}

void TTinyTableIO::RequireLoaded() const {
  RequireOpen();
  // A write that found the table gone, or a reload that failed, empties every list: a
  // position given against the old lists means nothing until the table is loaded again.
  if (!loaded_) DatabaseErrorFmt("Table '%s' is not loaded", {tableName_});
}

void TTinyTableIO::UnloadTable() {
  // Leaves every list, offset and definition empty and suspends the key cache, so RequireLoaded
  // refuses positions until the next load.
  loaded_ = false;
  tableIdx_ = -1;
  headerOffset_ = 0;
  header_ = TTableHeader{};
  headerImage_.clear();
  headerOnDisk_.clear();
  fieldDefs_.Clear();
  indexDefs_.Clear();
  recordSize_ = 0;
  fieldOffsets_.clear();
  slotSizes_.clear();
  autoIncFieldIdx_ = -1;
  recTabChunkOffsets_ = {};
  idxTabChunkOffsets_ = {};
  orderLists_ = {};
  recordOffsets_ = nullptr;
  keyCache_.Suspend();
}

void TTinyTableIO::LoadTable() {
  try {
    // Starts from nothing, so a load that fails half-way leaves no mix of old and new state; the
    // catch below unloads again.
    UnloadTable();
    // The directory is read afresh, so a table added or removed by another connection is seen.
    fileIO_->ReadDirectory();
    const int tableIdx = fileIO_->TableIndexOf(tableName_);
    if (tableIdx < 0) DatabaseErrorFmt("Table '%s' not found", {tableName_});
    headerOffset_ = fileIO_->TableHeaderOffset(tableIdx);
    headerImage_.resize(kTableHeaderSize);
    // The header image is kept byte for byte; Refresh and CheckKeyCache compare the file against
    // it.
    fileIO_->ReadBuffer(headerOffset_, headerImage_.data(), kTableHeaderSize);
    header_ = DecodeTableHeader(headerImage_.data(), fileIO_->FileSize(), fileIO_->FileName());

    const size_t fieldCount = header_.Fields.size();
    std::vector<int> fieldTypes;
    std::vector<bool> keyFields(fieldCount, false);
    // Slots lie end to end in field order: slots of 4, 21 and 8 bytes give offsets 0, 4 and 25 and
    // a 33-byte record.
    int32_t offset = 0;
    for (size_t f = 0; f < fieldCount; ++f) {
      const TFieldDescriptor& field = header_.Fields[f];
      const int32_t slot = SlotSize(field.FieldType, field.DataSize);
      // A negative slot size means the field cannot be laid out, and the load is refused.
      if (slot < 0) DatabaseError("General error");
      fieldOffsets_.push_back(offset);
      slotSizes_.push_back(slot);
      fieldTypes.push_back(field.FieldType);
      offset += slot;
      // Only the first auto-increment field is maintained.
      if (field.FieldType == ftAutoInc && autoIncFieldIdx_ < 0) autoIncFieldIdx_ = static_cast<int>(f);
      TTinyFieldDef& def = fieldDefs_.Add();
      def.SetName(field.Name);
      def.FieldType = field.FieldType;
      def.DataSize = field.DataSize;
      def.DPMode = field.DPMode;
    }
    recordSize_ = offset;
    for (const TIndexDescriptor& index : header_.Indexes) {
      TTinyIndexDef& def = indexDefs_.Add();
      def.SetName(index.Name);
      def.Options = index.Options;
      def.FieldIdxes = index.KeyFields;
      // Fields that any index uses are the ones the key cache will hold.
      for (int32_t f : index.KeyFields) keyFields[static_cast<size_t>(f)] = true;
    }

    idxTabChunkOffsets_.assign(header_.Indexes.size(), {});
    // The record items are needed only to build the lists: every later change keeps the
    // lists themselves up to date.
    TRecordTabItems items;
    LoadRecordTab(items);
    // Holds one block offset per record, by record number; every order list is built on this
    // shared array, and appends extend it.
    recordOffsets_ = std::make_shared<TRecordOffsets>();
    recordOffsets_->Reserve(items.size());
    for (const TRecordTabItem& item : items) recordOffsets_->Append(item.BlockOffset);
    // One list per index plus list 0, the natural order.
    orderLists_.assign(header_.Indexes.size() + 1, TOrderList(recordOffsets_));
    // List 0 is built first, because the index lists reserve its size.
    for (int k = 0; k < OrderListCount(); ++k) BuildOrderList(k, items);
    // The cache is reset only after the lists are built, sized to the record total.
    keyCache_.Reset(fieldTypes, slotSizes_, keyFields, header_.RecordTotal);
    tableIdx_ = tableIdx;
    loaded_ = true;
    // Counts successful loads.
    ++loadGeneration_;
  } catch (...) {
    UnloadTable();
    throw;
  }
}

void TTinyTableIO::LoadRecordTab(TRecordTabItems& recTabItems) {
  // Only as many items as the record total are read; items behind it belong to no record yet.
  const int32_t total = header_.RecordTotal;
  const int64_t fileSize = fileIO_->FileSize();
  recTabItems.clear();
  recTabItems.reserve(static_cast<size_t>(total));
  recTabChunkOffsets_.clear();
  std::vector<uint8_t> chunk(kRecordChunkSize);
  const TChainBreak broken = WalkChain(header_.RecordTabOffset, kRecordChunkSize, total, fileSize,
                                       [&](int32_t chunkNo, int32_t chunkOffset) {
    const int32_t items = ItemsInChunk(total, chunkNo);
    // Reads the chunk's leading part and only the items it holds.
    fileIO_->ReadBuffer(chunkOffset, chunk.data(), kChunkItems + int64_t{kRecordItemSize} * items);
    recTabChunkOffsets_.push_back(chunkOffset);
    for (int32_t i = 0; i < items; ++i) {
      TRecordTabItem item = DecodeRecordTabItem(chunk.data() + kChunkItems + kRecordItemSize * i);
      // A live record's block is read and rewritten in place: it must lie in the data area.
      if (item.Deleted == 0 &&
          (item.BlockOffset < kDataAreaOffset || int64_t{item.BlockOffset} + recordSize_ > fileSize))
        DamagedFileError(fileIO_->FileName(),
                         FormatText("record %d of table '%s' has its block outside the file",
                                    {IntText(int64_t{chunkNo} * kItemsPerChunk + i), tableName_}));
      // Deleted items are kept too, so item i of a chunk stays record chunkNo * kItemsPerChunk +
      // i.
      recTabItems.push_back(item);
    }
    // The callback returns the next chunk's offset for WalkChain to follow.
    return GetInt32(chunk.data() + kChunkNext);
  });
  // A broken chain is a damaged file, since the record items would be incomplete.
  if (broken.Fault != TChainFault::None)
    DamagedFileError(fileIO_->FileName(),
                     ChainBreakText(FormatText("record-table chain of table '%s'", {tableName_}), broken, total));
}

void TTinyTableIO::LoadIndexTab(int indexIdx, std::vector<int32_t>& next) {
  const int32_t total = header_.RecordTotal;
  const TIndexDescriptor& index = header_.Indexes[static_cast<size_t>(indexIdx)];
  std::vector<int32_t>& offsets = idxTabChunkOffsets_[static_cast<size_t>(indexIdx)];
  offsets.clear();
  // Records missing from the chain keep -1, which ends the walk in BuildOrderList.
  next.assign(static_cast<size_t>(total), -1);
  std::vector<uint8_t> chunk(kIndexChunkSize);
  const TChainBreak broken = WalkChain(index.LinkTabOffset, kIndexChunkSize, total, fileIO_->FileSize(),
                                       [&](int32_t chunkNo, int32_t chunkOffset) {
    const int32_t items = ItemsInChunk(total, chunkNo);
    fileIO_->ReadBuffer(chunkOffset, chunk.data(), kChunkItems + int64_t{kLinkItemSize} * items);
    offsets.push_back(chunkOffset);
    for (int32_t i = 0; i < items; ++i)
      next[static_cast<size_t>(chunkNo * kItemsPerChunk + i)] =
          DecodeIndexTabItem(chunk.data() + kChunkItems + kLinkItemSize * i).Next;
    return GetInt32(chunk.data() + kChunkNext);
  });
  if (broken.Fault != TChainFault::None)
    DamagedFileError(fileIO_->FileName(),
                     ChainBreakText(FormatText("link table of index '%s' of table '%s'", {index.Name, tableName_}),
                                    broken, total));
}

void TTinyTableIO::BuildOrderList(int k, const TRecordTabItems& recTabItems) {
  TOrderList& list = orderLists_[static_cast<size_t>(k)];
  list.clear();
  const int32_t total = header_.RecordTotal;
  if (k == 0) {
    // Deleted records are counted out first, so the list is allocated once at its final size.
    size_t live = 0;
    for (const TRecordTabItem& item : recTabItems) live += item.Deleted == 0;
    list.reserve(live);
    for (int32_t r = 0; r < total; ++r)
      if (recTabItems[static_cast<size_t>(r)].Deleted == 0) list.PushRecordNo(r);
    list.shrink_to_fit();
    return;
  }
  const int indexIdx = k - 1;
  const TIndexDescriptor& index = header_.Indexes[static_cast<size_t>(indexIdx)];
  // An empty table has no link chunks to read.
  if (total == 0) return;
  std::vector<int32_t> next;
  LoadIndexTab(indexIdx, next);
  // The walk is bounded by the record total and stops at a number outside the records or
  // met before, so a damaged chain can neither run away nor list a record twice.
  std::vector<bool> seen(static_cast<size_t>(total), false);
  // List 0 holds every live record, so its size bounds this list.
  list.reserve(orderLists_[0].size());
  int32_t current = index.Head;
  // Example: with 3 records and a chain 0, 2, 0, the walk lists 0 and 2 and stops at the repeat.
  for (int32_t steps = 0; current != -1 && steps < total; ++steps) {
    if (current < 0 || current >= total || seen[static_cast<size_t>(current)]) break;
    seen[static_cast<size_t>(current)] = true;
    const TRecordTabItem& item = recTabItems[static_cast<size_t>(current)];
    // A deleted record stays linked in its chain: the walk passes over it but still follows its
    // link.
    if (item.Deleted == 0) list.PushRecordNo(current);
    current = next[static_cast<size_t>(current)];
  }
  list.shrink_to_fit();
}

void TTinyTableIO::Refresh() {
  // When the table is unloaded or marked stale by a failed write or reload, it is loaded afresh,
  // and the loaded header is then what the file holds.
  if (!loaded_ || stale_) {
    LoadTable();
    stale_ = false;
    headerOnDisk_ = headerImage_;
    return;
  }
  fileIO_->ReadDirectory();
  // Another connection may have removed a table before this one, moving its entry.
  const TTableDirectory& directory = fileIO_->Directory();
  // The table is found by header offset rather than by name or index, since removing another table
  // can shift this table's directory entry.
  int found = -1;
  for (int i = 0; i < directory.TableCount; ++i)
    if (directory.TableHeaderOffsets[static_cast<size_t>(i)] == headerOffset_) {
      found = i;
      break;
    }
  // The table itself was removed: it is marked stale, so the next Refresh loads again and reports
  // it missing.
  if (found < 0) {
    UnloadTable();
    stale_ = true;
    DatabaseErrorFmt("Table '%s' not found", {tableName_});
  }
  tableIdx_ = found;
  headerOnDisk_.resize(kTableHeaderSize);
  // The header just read is kept as headerOnDisk_, the before-image that WriteHeaderRun and
  // WriteWholeHeader hand to the operation.
  fileIO_->ReadBuffer(headerOffset_, headerOnDisk_.data(), kTableHeaderSize);
  // Any header change reloads every list, whether it is the change count bumped by each change or
  // delete or a new record total.
  if (headerOnDisk_ != headerImage_) {
    LoadTable();
    // headerOnDisk_ becomes the freshly loaded image, which is what the file holds.
    headerOnDisk_ = headerImage_;
  }
}

void TTinyTableIO::CheckKeyCache() {
  // Searches outside a write take no refresh; when another connection changed the header, cached
  // keys may be out of date, so caching stops until the next load.
  if (!keyCache_.Enabled() || !loaded_) return;
  uint8_t onDisk[kTableHeaderSize];
  fileIO_->ReadBuffer(headerOffset_, onDisk, kTableHeaderSize);
  if (std::memcmp(onDisk, headerImage_.data(), kTableHeaderSize) != 0) keyCache_.Suspend();
}

void TTinyTableIO::BeginBatch() {
  RequireOpen();
  // A nested BeginBatch only counts.
  if (batchDepth_ > 0) {
    ++batchDepth_;
    return;
  }
  // The guard's lock covers the refresh; the lock taken below stays held after the guard lets go,
  // until EndBatch.
  TFileLockGuard fileLock(*fileIO_);
  batchOperation_ = std::make_unique<TWriteOperation>(*fileIO_);
  try {
    Refresh();
  } catch (...) {
    batchOperation_.reset();
    throw;
  }
  fileIO_->Lock();  // held until EndBatch
  batchDepth_ = 1;
  // The header was just read under the lock, so the first write need not read it again.
  batchFresh_ = true;
}

void TTinyTableIO::EndBatch() {
  // Only the outermost EndBatch commits; the unlock runs even when the commit throws.
  if (batchDepth_ == 0 || --batchDepth_ > 0) return;
  struct TUnlock {
    TDavuZIFileIO& fileIO;
    ~TUnlock() { fileIO.Unlock(); }
  } unlock{*fileIO_};
  CommitBatchGroup(false);
}

void TTinyTableIO::EndOfBatchWrite() {
  // Once the batch has collected batchGroupBytes_ bytes, its operation commits and a new one
  // starts, so a long batch does not gather everything in one operation.
  if (batchDepth_ > 0 && batchOperation_ && fileIO_->CollectedBytes() >= batchGroupBytes_) CommitBatchGroup(true);
}

void TTinyTableIO::CommitBatchGroup(bool again) {
  // Moved out, so batchOperation_ stays empty while the commit runs and after a failure without
  // `again`.
  std::unique_ptr<TWriteOperation> operation = std::move(batchOperation_);
  if (!operation) return;
  // The header this table read before is no longer what the file holds: the next write
  // reads it again for its before-image.
  batchFresh_ = false;
  try {
    operation->Commit(false);
  } catch (...) {
    // The failed operation's depth bounds what RecoverAfterFailure abandons.
    recoverDepth_ = operation->OuterDepth();
    RecoverAfterFailure();
    if (again) batchOperation_ = std::make_unique<TWriteOperation>(*fileIO_);
    throw;
  }
  // After a successful group commit, the next group's operation starts when the batch goes on.
  if (again) batchOperation_ = std::make_unique<TWriteOperation>(*fileIO_);
}

void TTinyTableIO::RefreshForWrite() {
  // Inside a batch the lock was held since the last look: only this connection can have
  // written, and a table it removed shows in the directory held in memory.
  const TTableDirectory& directory = fileIO_->Directory();
  // All of these must hold to skip the refresh: inside a batch, header read since the last group
  // commit, table loaded and not stale, and its directory entry still at the same header offset.
  if (batchDepth_ > 0 && batchFresh_ && loaded_ && !stale_ && tableIdx_ >= 0 && tableIdx_ < directory.TableCount &&
      directory.TableHeaderOffsets[static_cast<size_t>(tableIdx_)] == headerOffset_)
    return;
  Refresh();
  // Outside a batch the flag stays false, so every write refreshes.
  batchFresh_ = batchDepth_ > 0;
}

void TTinyTableIO::RecoverAfterFailure() noexcept {
  // Nothing the failed write collected may show through the reload: the file holds none of
  // it. What operations around it (a batch) collected before is kept and read through.
  while (fileIO_->OperationDepth() > recoverDepth_) fileIO_->AbandonOperation();
  batchFresh_ = false;
  try {
    LoadTable();
    stale_ = false;
  } catch (...) {
    // A failed reload leaves the table unloaded and stale; the caller sees the original error,
    // which the callers rethrow.
    stale_ = true;
  }
}

void TTinyTableIO::LoadOrderList(int k, bool reload) {
  RequireOpen();
  // With `reload` the table is refreshed under the lock; the lists themselves are those that the
  // last load built and the writes since kept up to date.
  if (reload) {
    TFileLockGuard fileLock(*fileIO_);
    Refresh();
  }
  if (k < 0 || k >= OrderListCount())
    DatabaseErrorFmt("Order list %d of table '%s' does not exist", {IntText(k), tableName_});
}

// ---- Field encoding ----------------------------------------------------------------------------

bool TTinyTableIO::FieldEncrypted(int fieldNo) const {
  // A field follows the database's encryption only with DPMode 0; any other mode stores it as is.
  return fileIO_->DPHeader().Encrypt && header_.Fields[static_cast<size_t>(fieldNo)].DPMode == 0;
}

bool TTinyTableIO::FieldCompressed(int fieldNo) const {
  const TFieldDescriptor& field = header_.Fields[static_cast<size_t>(fieldNo)];
  // Only blob fields are ever compressed.
  return fileIO_->DPHeader().CompressBlob && IsBlobType(field.FieldType) && field.DPMode == 0;
}

int64_t TTinyTableIO::MemoryUsage() const {
  // Counts the lists and the chunk offsets; the key cache reports its own use.
  auto bytes = static_cast<int64_t>(recTabChunkOffsets_.capacity() * sizeof(int32_t));
  for (const auto& offsets : idxTabChunkOffsets_) bytes += static_cast<int64_t>(offsets.capacity() * sizeof(int32_t));
  for (const TOrderList& list : orderLists_) bytes += static_cast<int64_t>(list.MemoryUsage());
  if (recordOffsets_) bytes += static_cast<int64_t>(recordOffsets_->MemoryUsage());
  return bytes;
}

namespace {

TKeyValue KeyText(std::string_view text) { return {text.data(), text.size()}; }

}  // namespace

void TTinyTableIO::BuildImage(TFieldBuffers& buffers, TRecordImage& image, const uint8_t* storedBlock,
                              bool modify, int32_t blockOffset) {
  const int fieldCount = static_cast<int>(header_.Fields.size());
  // The buffers must describe exactly this table's fields, with the same count.
  if (buffers.Count() != fieldCount)
    DatabaseErrorFmt("Field buffers do not match table '%s'", {tableName_});
  image.Plain.assign(static_cast<size_t>(recordSize_), 0);
  image.Blobs.assign(static_cast<size_t>(fieldCount), nullptr);
  image.StoredBlobs.clear();
  // Write starts true for every field; a field that keeps its stored value clears it, and
  // EncodeBlock then leaves its block bytes alone.
  image.Write.assign(static_cast<size_t>(fieldCount), true);
  std::vector<bool> keyFields(static_cast<size_t>(fieldCount), false);
  for (const TIndexDescriptor& index : header_.Indexes)
    for (int32_t f : index.KeyFields) keyFields[static_cast<size_t>(f)] = true;

  for (int f = 0; f < fieldCount; ++f) {
    TFieldBufferItem& item = buffers.Items(f);
    const TFieldDescriptor& field = header_.Fields[static_cast<size_t>(f)];
    const size_t slot = static_cast<size_t>(slotSizes_[static_cast<size_t>(f)]);
    const int32_t slotOffset = fieldOffsets_[static_cast<size_t>(f)];
    uint8_t* plain = image.Plain.data() + slotOffset;
    if (item.IsBlob() != IsBlobType(field.FieldType))
      DatabaseErrorFmt("Field buffer of field '%s' does not match its type", {field.Name});
    // In a change, an inactive buffer keeps the field's stored value.
    bool keepStored = modify && !item.Active();

    if (IsBlobType(field.FieldType)) {
      TOptimBlobStream* stream = item.BlobStream();
      if (modify) {
        TBlobBufferState state{item.Active(), stream != nullptr};
        if (stream != nullptr) {
          state.Loaded = stream->Loaded();
          state.LoadFailed = stream->LoadFailed();
          // FromThisSlot holds when the stream belongs to this file and its descriptor position is
          // this record's slot, so an unloaded stream still stands for the stored value.
          state.FromThisSlot = stream->FileIO() == fileIO_ && stream->DescriptorPos() != 0 &&
                               stream->DescriptorPos() == int64_t{blockOffset} + slotOffset;
        }
        keepStored = KeepsStoredBlob(state);
      }
      if (keepStored) {
        image.Write[static_cast<size_t>(f)] = false;
        // A kept blob in a key field is read from the file, so the new key compares the value that
        // the record really holds.
        if (keyFields[static_cast<size_t>(f)]) {
          auto stored = std::make_unique<TMemoryStream>();
          ReadBlobValue(*fileIO_, int64_t{blockOffset} + slotOffset, FieldCompressed(f), FieldEncrypted(f), *stored);
          image.Blobs[static_cast<size_t>(f)] = stored.get();
          image.StoredBlobs.push_back(std::move(stored));
        }
        continue;
      }
      if (stream != nullptr) {
        // Loaded here, before any manager lock is taken by the encoding.
        stream->Load();
        // The stream itself serves as the value; KeySourceOf and EncodeBlob read it.
        image.Blobs[static_cast<size_t>(f)] = stream;
      }
      continue;
    }

    const std::span<uint8_t> value = item.Slot();
    // In a change, an auto-increment value of 0 keeps the stored number.
    if (!keepStored && modify && f == autoIncFieldIdx_) {
      int32_t given = 0;
      std::memcpy(&given, value.data(), std::min(value.size(), sizeof given));
      keepStored = given == 0;
    }
    if (keepStored) {
      // storedBlock is read only here, where modify is set; an append passes null.
      fileIO_->DecodeDataBuffer(storedBlock + slotOffset, plain, FieldEncrypted(f), static_cast<int64_t>(slot));
      image.Write[static_cast<size_t>(f)] = false;
      continue;
    }
    // A field with no value buffer stays zero in the image.
    if (value.empty()) continue;
    if (IsStringType(field.FieldType)) {
      // Cut to the slot (and to the buffer) with room for the NUL, on a character boundary;
      // the caller's buffer is cut the same way, zeros after the text.
      const size_t fit = StoreTextValue(plain, std::min(slot, value.size()), item.Text());
      std::fill(value.begin() + static_cast<std::ptrdiff_t>(fit), value.end(), uint8_t{0});
    } else {
      // A buffer shorter than the slot leaves the slot's tail zero; a longer one is cut.
      std::memcpy(plain, value.data(), std::min(slot, value.size()));
    }
  }
}

// The key values point into image.Plain and the image's streams, so they last as long as the
// image; a blob without a stream gives an empty value.
TKeySource TTinyTableIO::KeySourceOf(const TRecordImage& image) const {
  TKeySource key;
  key.Values.resize(header_.Fields.size());
  for (size_t f = 0; f < header_.Fields.size(); ++f) {
    const int type = header_.Fields[f].FieldType;
    const uint8_t* plain = image.Plain.data() + fieldOffsets_[f];
    if (IsBlobType(type)) {
      const TMemoryStream* stream = image.Blobs[f];
      if (stream != nullptr) key.Values[f] = {stream->Memory(), static_cast<size_t>(stream->Size())};
    } else if (IsStringType(type)) {
      // A text is taken up to its NUL within the slot.
      key.Values[f] = KeyText(ReadTextValue(plain, static_cast<size_t>(slotSizes_[f])));
    } else {
      key.Values[f] = {plain, static_cast<size_t>(slotSizes_[f])};
    }
  }
  return key;
}

// Builds only the key fields, pointing into the caller's buffers; blob streams are loaded so their
// bytes are present.
TKeySource TTinyTableIO::KeySourceOf(const TFieldBuffers& buffers) const {
  if (buffers.Count() != static_cast<int>(header_.Fields.size()))
    DatabaseErrorFmt("Field buffers do not match table '%s'", {tableName_});
  TKeySource key;
  key.Values.resize(header_.Fields.size());
  std::vector<bool> keyFields(header_.Fields.size(), false);
  for (const TIndexDescriptor& index : header_.Indexes)
    for (int32_t f : index.KeyFields) keyFields[static_cast<size_t>(f)] = true;
  for (size_t f = 0; f < header_.Fields.size(); ++f) {
    if (!keyFields[f]) continue;
    const TFieldBufferItem& item = buffers.Items(static_cast<int>(f));
    const int type = header_.Fields[f].FieldType;
    if (IsBlobType(type)) {
      if (TOptimBlobStream* stream = item.BlobStream()) {
        stream->Load();
        key.Values[f] = {stream->Memory(), static_cast<size_t>(stream->Size())};
      }
      continue;
    }
    const std::span<const uint8_t> value = item.Slot();
    // A key field needs a value buffer, and a fixed-size one must be at least a slot long.
    if (value.empty()) DatabaseErrorFmt("Field '%s' has no value buffer", {header_.Fields[f].Name});
    if (IsStringType(type)) {
      key.Values[f] = KeyText(item.Text());
    } else {
      if (value.size() < static_cast<size_t>(slotSizes_[f]))
        DatabaseErrorFmt("Value buffer of field '%s' is too small", {header_.Fields[f].Name});
      key.Values[f] = {value.data(), static_cast<size_t>(slotSizes_[f])};
    }
  }
  return key;
}

// ---- Unique checks -------------------------------------------------------------------------

std::string TTinyTableIO::KeyValuesText(const TKeySource& key, int indexIdx) {
  // The key field values as text, joined by commas in key order, for the unique error message.
  std::string text;
  const TIndexDescriptor& index = header_.Indexes[static_cast<size_t>(indexIdx)];
  for (size_t i = 0; i < index.KeyFields.size(); ++i) {
    const auto f = static_cast<size_t>(index.KeyFields[i]);
    const TKeyValue& value = key.Values[f];
    if (i > 0) text += ',';
    text += ValueText(header_.Fields[f].FieldType, value.Data, value.Size);
  }
  return text;
}

void TTinyTableIO::RaiseUniqueError(const TKeySource& key, int indexIdx) {
  DatabaseErrorFmt("Invalid unique field value '%s'", {KeyValuesText(key, indexIdx)});
}

void TTinyTableIO::CheckUniqueAppendKey(const TKeySource& key) {
  for (size_t k = 0; k < header_.Indexes.size(); ++k) {
    const TTDIndexOptions options = header_.Indexes[k].Options;
    // Only primary and unique indexes are checked.
    if (!options.Contains(tiPrimary) && !options.Contains(tiUnique)) continue;
    const int indexIdx = static_cast<int>(k);
    // A key above the last entry cannot equal any entry, which skips the search for keys that grow
    // with each append.
    if (!AfterLast(key, orderLists_[k + 1], indexIdx) &&
        SearchKeyIn(key, orderLists_[k + 1], -1, false, 0, indexIdx).Comparison == 0)
      RaiseUniqueError(key, indexIdx);
  }
}

void TTinyTableIO::CheckUniqueModifyKey(const TKeySource& key, int position) {
  for (size_t k = 0; k < header_.Indexes.size(); ++k) {
    const TTDIndexOptions options = header_.Indexes[k].Options;
    if (!options.Contains(tiPrimary) && !options.Contains(tiUnique)) continue;
    const int indexIdx = static_cast<int>(k);
    const TSearchResult found = SearchKeyIn(key, orderLists_[k + 1], -1, false, 0, indexIdx);
    // An equal key found anywhere other than the record's own natural position is a duplicate.
    if (found.Comparison == 0 && MapPosition(indexIdx + 1, found.Position, 0) != position)
      RaiseUniqueError(key, indexIdx);
  }
}

void TTinyTableIO::CheckUniqueAppend(const TFieldBuffers& buffers) {
  RequireOpen();
  // Cached keys from before another connection's change are dropped first.
  CheckKeyCache();
  CheckUniqueAppendKey(KeySourceOf(buffers));
}

void TTinyTableIO::CheckUniqueModify(const TFieldBuffers& buffers, int position) {
  RequireOpen();
  CheckKeyCache();
  CheckUniqueModifyKey(KeySourceOf(buffers), position);
}

// ---- Key comparison and searches -----------------------------------------------------------

TKeyValue TTinyTableIO::StoredKey(const TOrderList& list, size_t position, int32_t recordNo, int fieldNo,
                                  std::string& scratch) {
  TKeyValue value;
  // A cached key needs no block offset: the list looks it up only when the file is read.
  if (keyCache_.Find(fieldNo, recordNo, value)) return value;
  const TOrderEntry entry = list[position];
  const auto f = static_cast<size_t>(fieldNo);
  const int type = header_.Fields[f].FieldType;
  const int64_t slotPos = int64_t{entry.BlockOffset} + fieldOffsets_[f];
  // Blob keys are read whole into scratch and are not cached.
  if (IsBlobType(type)) {
    TMemoryStream stream;
    ReadBlobValue(*fileIO_, slotPos, FieldCompressed(fieldNo), FieldEncrypted(fieldNo), stream);
    scratch.assign(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    return {scratch.data(), scratch.size()};
  }
  const auto slot = static_cast<size_t>(slotSizes_[f]);
  // Other fields: the slot is read and decoded in scratch and texts are cut at their NUL, then the
  // value is cached.
  scratch.resize(slot);
  fileIO_->ReadBuffer(slotPos, scratch.data(), static_cast<int64_t>(slot));
  fileIO_->DecodeDataBuffer(scratch.data(), scratch.data(), FieldEncrypted(fieldNo), static_cast<int64_t>(slot));
  value = IsStringType(type) ? KeyText(ReadTextValue(scratch.data(), slot)) : TKeyValue{scratch.data(), slot};
  keyCache_.Store(fieldNo, entry.RecordNo, value);
  // The value points into the cache or into scratch, so it is valid only until either of them
  // changes.
  return value;
}

int TTinyTableIO::CompareKey(const TKeySource& key, const TOrderList& list, size_t position, bool partial,
                             int keyFieldCount, int indexIdx) {
  const TIndexDescriptor& index = header_.Indexes[static_cast<size_t>(indexIdx)];
  const bool caseInsensitive = index.Options.Contains(tiCaseInsensitive);
  int count = static_cast<int>(index.KeyFields.size());
  // keyFieldCount > 0 compares only that many leading key fields, as a partial search needs.
  if (keyFieldCount > 0) count = std::min(count, keyFieldCount);
  std::string scratch;
  const int32_t recordNo = list.RecordNoAt(position);
  int result = 0;
  // Fields compare in key order until one differs; scratch is reused because each stored value is
  // compared before the next is read.
  for (int i = 0; i < count && result == 0; ++i) {
    const int fieldNo = index.KeyFields[static_cast<size_t>(i)];
    const TKeyValue stored = StoredKey(list, position, recordNo, fieldNo, scratch);
    result = CompareKeyField(key.Values[static_cast<size_t>(fieldNo)], stored, partial, caseInsensitive,
                             header_.Fields[static_cast<size_t>(fieldNo)].FieldType);
  }
  // A descending index inverts the order, so a positive result means the key sorts after the
  // entry.
  return index.Options.Contains(tiDescending) ? -result : result;
}

TSearchResult TTinyTableIO::SearchKeyIn(const TKeySource& key, const TOrderList& list, int skip, bool partial,
                                        int keyFieldCount, int indexIdx) {
  // With `skip` the list is searched as if its entry at `skip` were taken out.
  const int count = static_cast<int>(list.size()) - (skip >= 0 ? 1 : 0);
  // Example: a list of 5 with skip 2 searches 4 places, which map to entries 0, 1, 3 and 4.
  auto positionOf = [&](int i) { return static_cast<size_t>(skip >= 0 && i >= skip ? i + 1 : i); };
  TSearchResult result;
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    // The result holds the last place compared and how the key compared there; the first equal met
    // ends the search, and it need not be the first of its run.
    result.Position = mid;
    const int order = CompareKey(key, list, positionOf(mid), partial, keyFieldCount, indexIdx);
    if (order > 0) {
      result.Comparison = 1;
      lo = mid + 1;
    } else if (order < 0) {
      result.Comparison = -1;
      hi = mid - 1;
    } else {
      result.Comparison = 0;
      break;
    }
  }
  return result;
}

TSearchResult TTinyTableIO::SearchKeyExIn(const TKeySource& key, const TOrderList& list, bool partial,
                                          int keyFieldCount, bool first, int indexIdx) {
  TSearchResult result;
  bool equalMet = false;
  int lo = 0, hi = static_cast<int>(list.size()) - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int order = CompareKey(key, list, static_cast<size_t>(mid), partial, keyFieldCount, indexIdx);
    // Until an equal is met, the result follows every probe; after that, only equal places update
    // it.
    if (!equalMet) result.Position = mid;
    if (order > 0) {
      lo = mid + 1;
      if (!equalMet) result.Comparison = 1;
    } else if (order < 0) {
      hi = mid - 1;
      if (!equalMet) result.Comparison = -1;
    } else {
      equalMet = true;
      result.Position = mid;
      result.Comparison = 0;
      // Example: for keys 1, 2, 2, 2, 3 and key 2, a search with `first` probes 2, 0 and 1 and
      // gives position 1; without it the search probes 2, 3 and 4 and gives 3.
      if (first)
        hi = mid - 1;
      else
        lo = mid + 1;
    }
  }
  return result;
}

bool TTinyTableIO::AfterLast(const TKeySource& key, const TOrderList& list, int indexIdx) {
  // An empty list has no last entry, so no key lies after it.
  return !list.empty() && CompareKey(key, list, list.size() - 1, false, 0, indexIdx) > 0;
}

int TTinyTableIO::InsertPositionIn(const TKeySource& key, const TOrderList& list, int skip, int indexIdx) {
  // Keys that grow with every append (an auto-increment ID) go last: one comparison
  // instead of a search, with the position the search would give.
  if (skip < 0 && AfterLast(key, list, indexIdx)) return static_cast<int>(list.size());
  const TSearchResult found = SearchKeyIn(key, list, skip, false, 0, indexIdx);
  // Comparison -1 means the key sorts before the entry at Position, so it goes there; otherwise it
  // goes right behind. Example: for keys 10, 20, 30 and key 25, the search ends at 30 with -1,
  // giving position 2.
  switch (found.Comparison) {
    case -2: return 0;
    case -1: return found.Position;
    default: return found.Position + 1;
  }
}

namespace {

void CheckIndexIdx(int indexIdx, size_t indexCount, const std::string& tableName) {
  if (indexIdx < 0 || static_cast<size_t>(indexIdx) >= indexCount)
    DatabaseErrorFmt("Index %d of table '%s' does not exist", {std::to_string(indexIdx), tableName});
}

}  // namespace

// Each public search checks that the table is open and the index exists and drops a stale key
// cache, then searches with a key built from the buffers.
TSearchResult TTinyTableIO::SearchKey(const TFieldBuffers& buffers, const TOrderList& list, bool partial,
                                      int keyFieldCount, int indexIdx) {
  RequireOpen();
  CheckIndexIdx(indexIdx, header_.Indexes.size(), tableName_);
  CheckKeyCache();
  return SearchKeyIn(KeySourceOf(buffers), list, -1, partial, keyFieldCount, indexIdx);
}

TSearchResult TTinyTableIO::SearchKeyEx(const TFieldBuffers& buffers, const TOrderList& list, bool partial,
                                        int keyFieldCount, bool first, int indexIdx) {
  RequireOpen();
  CheckIndexIdx(indexIdx, header_.Indexes.size(), tableName_);
  CheckKeyCache();
  return SearchKeyExIn(KeySourceOf(buffers), list, partial, keyFieldCount, first, indexIdx);
}

int TTinyTableIO::InsertPosition(const TFieldBuffers& buffers, int indexIdx) {
  RequireOpen();
  CheckIndexIdx(indexIdx, header_.Indexes.size(), tableName_);
  CheckKeyCache();
  // Searches the table's own list for that index.
  return InsertPositionIn(KeySourceOf(buffers), orderLists_[static_cast<size_t>(indexIdx) + 1], -1, indexIdx);
}

int TTinyTableIO::PrimaryIndex() const {
  // The first index marked primary, or -1.
  for (size_t k = 0; k < header_.Indexes.size(); ++k)
    if (header_.Indexes[k].Options.Contains(tiPrimary)) return static_cast<int>(k);
  return -1;
}

int TTinyTableIO::FindInList(const TOrderList& list, int32_t recordNo) const {
  // A linear scan that gives -1 when the record is not listed.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].RecordNo == recordNo) return static_cast<int>(i);
  return -1;
}

int TTinyTableIO::IndexPositionOf(int indexIdx, int naturalPosition) {
  // The record sits in the run of its own key: a binary search by its stored key finds the
  // run and a walk along it the record, instead of a walk over the whole list. Should the
  // lists disagree, the whole list is searched after all.
  const TOrderList& natural = orderLists_[0];
  const TOrderList& list = orderLists_[static_cast<size_t>(indexIdx) + 1];
  const int32_t recordNo = natural[static_cast<size_t>(naturalPosition)].RecordNo;
  const std::vector<int32_t>& keyFields = header_.Indexes[static_cast<size_t>(indexIdx)].KeyFields;
  // Copies, as a cached value lasts only until the cache next changes.
  std::vector<std::string> values(keyFields.size());
  TKeySource key;
  key.Values.resize(header_.Fields.size());
  for (size_t i = 0; i < keyFields.size(); ++i) {
    std::string scratch;
    const TKeyValue value = StoredKey(natural, static_cast<size_t>(naturalPosition), recordNo, keyFields[i], scratch);
    values[i].assign(static_cast<const char*>(value.Data), value.Size);
    key.Values[static_cast<size_t>(keyFields[i])] = {values[i].data(), values[i].size()};
  }
  // Finds the first equal entry of the run, then walks forward while the keys stay equal.
  const TSearchResult found = SearchKeyExIn(key, list, false, 0, true, indexIdx);
  if (found.Comparison == 0)
    for (auto p = static_cast<size_t>(found.Position);
         p < list.size() && CompareKey(key, list, p, false, 0, indexIdx) == 0; ++p)
      if (list[p].RecordNo == recordNo) return static_cast<int>(p);
  // Reached when the key run did not hold the record; gives -1 when the list lacks it.
  return FindInList(list, recordNo);
}

int TTinyTableIO::NaturalPositionOf(int32_t recordNo) const {
  // List 0 is in ascending record number, so a binary search finds any record.
  if (orderLists_.empty()) return -1;
  const TOrderList& list = orderLists_[0];
  auto found = std::lower_bound(list.begin(), list.end(), recordNo,
                                [](const TOrderEntry& entry, int32_t wanted) { return entry.RecordNo < wanted; });
  // A record missing from list 0 is deleted or unknown, and gives -1.
  if (found == list.end() || found->RecordNo != recordNo) return -1;
  return static_cast<int>(found - list.begin());
}

int TTinyTableIO::MapPosition(int fromList, int position, int toList) const {
  // An invalid list or position gives -1, as does a record missing from the target list.
  if (fromList < 0 || fromList >= OrderListCount() || toList < 0 || toList >= OrderListCount()) return -1;
  const TOrderList& from = orderLists_[static_cast<size_t>(fromList)];
  if (position < 0 || static_cast<size_t>(position) >= from.size()) return -1;
  if (fromList == toList) return position;
  const int32_t recordNo = from[static_cast<size_t>(position)].RecordNo;
  if (toList == 0) return NaturalPositionOf(recordNo);
  // Index lists are not in record order, so they are scanned.
  return FindInList(orderLists_[static_cast<size_t>(toList)], recordNo);
}

// ---- On-disk pieces ------------------------------------------------------------------------

int64_t TTinyTableIO::RecordItemOffset(int32_t recordNo) const {
  const auto chunk = static_cast<size_t>(recordNo / kItemsPerChunk);
  // Only loaded chunks count; a record past them does not exist.
  if (recordNo < 0 || chunk >= recTabChunkOffsets_.size())
    DatabaseErrorFmt("Record %d of table '%s' does not exist", {IntText(recordNo), tableName_});
  return RecordTabItemOffset(recTabChunkOffsets_[chunk], recordNo);
}

int64_t TTinyTableIO::LinkItemOffset(int indexIdx, int32_t recordNo) const {
  const std::vector<int32_t>& offsets = idxTabChunkOffsets_[static_cast<size_t>(indexIdx)];
  const auto chunk = static_cast<size_t>(recordNo / kItemsPerChunk);
  // A record with no link chunk means the link chain is short.
  if (recordNo < 0 || chunk >= offsets.size())
    DamagedFileError(fileIO_->FileName(),
                     FormatText("index '%s' has no link for record %d",
                                {header_.Indexes[static_cast<size_t>(indexIdx)].Name, IntText(recordNo)}));
  return IndexTabItemOffset(offsets[chunk], recordNo);
}

TIndexTabItem TTinyTableIO::ReadLinkItem(int indexIdx, int32_t recordNo) {
  uint8_t bytes[kLinkItemSize];
  fileIO_->ReadBuffer(LinkItemOffset(indexIdx, recordNo), bytes, kLinkItemSize);
  TIndexTabItem item = DecodeIndexTabItem(bytes);
  // Tagged with its record number, so WriteLinkItem writes it back to the same place.
  item.RecordNo = recordNo;
  return item;
}

void TTinyTableIO::WriteLinkItem(int indexIdx, const TIndexTabItem& item) {
  uint8_t bytes[kLinkItemSize];
  EncodeIndexTabItem(item, bytes);
  fileIO_->WriteBuffer(LinkItemOffset(indexIdx, item.RecordNo), bytes, kLinkItemSize);
}

void TTinyTableIO::MarkDeleted(int64_t itemOffset) {
  // Only the deleted flag changes; the block, the blob areas and the links stay.
  const uint8_t deleted = 1;
  fileIO_->WriteBuffer(itemOffset + kRecordItemDeleted, &deleted, 1);
}

void TTinyTableIO::ReadFieldData(TStream& stream, int64_t itemOffset, int fieldNo) {
  uint8_t itemBytes[kRecordItemSize];
  // The item is read from the file rather than from the lists, so the current block offset is
  // used.
  fileIO_->ReadBuffer(itemOffset, itemBytes, kRecordItemSize);
  const TRecordTabItem item = DecodeRecordTabItem(itemBytes);
  if (item.BlockOffset < kDataAreaOffset)
    DamagedFileError(fileIO_->FileName(), FormatText("a record of table '%s' has its block outside the file", {tableName_}));
  const auto f = static_cast<size_t>(fieldNo);
  const int64_t slotPos = int64_t{item.BlockOffset} + fieldOffsets_[f];
  if (IsBlobType(header_.Fields[f].FieldType)) {
    ReadBlobValue(*fileIO_, slotPos, FieldCompressed(fieldNo), FieldEncrypted(fieldNo), stream);
    return;
  }
  std::vector<uint8_t> slot(static_cast<size_t>(slotSizes_[f]));
  fileIO_->ReadBuffer(slotPos, slot.data(), slotSizes_[f]);
  fileIO_->DecodeDataBuffer(slot.data(), slot.data(), FieldEncrypted(fieldNo), slotSizes_[f]);
  // The stream's content is replaced by the decoded slot bytes.
  stream.Clear();
  stream.SetPosition(0);
  stream.Write(slot.data(), slotSizes_[f]);
}

void TTinyTableIO::WriteHeaderRun(int32_t from, int32_t length) {
  // Refresh read the header this operation: what it holds there is the before-image.
  if (headerOnDisk_.size() == static_cast<size_t>(kTableHeaderSize))
    fileIO_->KnowBefore(int64_t{headerOffset_} + from, headerOnDisk_.data() + from, length);
  fileIO_->WriteBuffer(int64_t{headerOffset_} + from, headerImage_.data() + from, length);
}

void TTinyTableIO::WriteWholeHeader() {
  // The before-image is handed over only when a refresh has read the header.
  if (headerOnDisk_.size() == static_cast<size_t>(kTableHeaderSize))
    fileIO_->KnowBefore(headerOffset_, headerOnDisk_.data(), kTableHeaderSize);
  // header_ is encoded whole, so every field changed in memory reaches the file.
  EncodeTableHeader(header_, headerImage_.data());
  fileIO_->WriteBuffer(headerOffset_, headerImage_.data(), kTableHeaderSize);
}

void TTinyTableIO::BumpChangeCount() {
  // Wraps through unsigned arithmetic, so 2147483647 becomes -2147483648 rather than overflowing.
  header_.ChangeCount = static_cast<int32_t>(static_cast<uint32_t>(header_.ChangeCount) + 1u);
  PutInt32(headerImage_.data() + kTableHeaderChangeCount, header_.ChangeCount);
  WriteHeaderRun(kTableHeaderChangeCount, kInt32Size);
}

std::unique_ptr<TTinyTableIO::TEncodedBlob> TTinyTableIO::EncodeBlob(int fieldNo, TMemoryStream* value) {
  auto blob = std::make_unique<TEncodedBlob>();
  blob->FieldNo = fieldNo;
  blob->Plain = value != nullptr ? value : &blob->Empty;
  // Encoding reads the stream, so its position is saved and restored for the caller.
  const int64_t position = blob->Plain->Position();
  // The checksum covers the plain bytes, so verification compares decoded read-backs whatever the
  // encoding.
  if (fileIO_->DPHeader().CRC32)
    blob->PlainCrc = ChecksumOfBuffer(blob->Plain->Memory(), static_cast<size_t>(blob->Plain->Size()));
  fileIO_->EncodeDataStream(blob->Plain, &blob->Stored, FieldCompressed(fieldNo), FieldEncrypted(fieldNo));
  blob->Plain->SetPosition(position);
  return blob;
}

void TTinyTableIO::WriteArea(const TEncodedBlob& blob) {
  // The stored bytes and 1..64 zero bytes; an area reused in place may be longer still.
  const int64_t storedLength = blob.Stored.Size();
  // Zero-filled, so the bytes after the stored value are zero; the rest of a longer reused area is
  // not written.
  std::vector<uint8_t> area(static_cast<size_t>(BlobAreaLength(storedLength)), 0);
  if (storedLength > 0) std::memcpy(area.data(), blob.Stored.Memory(), static_cast<size_t>(storedLength));
  fileIO_->WriteBuffer(blob.Area.Offset, area.data(), static_cast<int64_t>(area.size()));
}

void TTinyTableIO::VerifyBlobArea(TEncodedBlob& blob) {
  if (!fileIO_->DPHeader().CRC32) return;
  const bool compress = FieldCompressed(blob.FieldNo), encrypt = FieldEncrypted(blob.FieldNo);
  // Each pass reads the stored bytes back, decodes them and compares the checksum; a match ends
  // verification.
  for (int attempt = 1;; ++attempt) {
    const int64_t storedLength = blob.Stored.Size();
    bool same = false;
    try {
      // A zero-length value reads nothing back and decodes from an empty stream.
      TMemoryStream readBack(std::vector<uint8_t>(static_cast<size_t>(storedLength)));
      if (storedLength > 0) fileIO_->ReadBuffer(blob.Area.Offset, readBack.Memory(), storedLength);
      TMemoryStream decoded;
      fileIO_->DecodeDataStream(&readBack, &decoded, compress, encrypt);
      same = ChecksumOfBuffer(decoded.Memory(), static_cast<size_t>(decoded.Size())) == blob.PlainCrc;
    } catch (const std::exception&) {
      same = false;  // a read-back that does not even decode is a mismatch
    }
    if (same) return;
    // After kMaxVerifiedWrites mismatched passes the write is refused, and the caller's recovery
    // reloads the table.
    if (attempt >= kMaxVerifiedWrites)
      DatabaseErrorFmt("Blob data written to database file '%s' did not read back correctly after %d attempts",
                       {fileIO_->FileName(), IntText(kMaxVerifiedWrites)});
    // Encoded afresh, since the first encoding may be what went wrong; the area was sized
    // for the first one, so a longer result cannot go there.
    TMemoryStream again;
    const int64_t position = blob.Plain->Position();
    fileIO_->EncodeDataStream(blob.Plain, &again, compress, encrypt);
    blob.Plain->SetPosition(position);
    // A fresh encoding of another length is dropped in favour of the old bytes; the area is
    // rewritten either way.
    if (again.Size() == storedLength) blob.Stored = std::move(again);
    WriteArea(blob);
  }
}

// ---- Reading ---------------------------------------------------------------------------------

void TTinyTableIO::ReadRecord(TFieldBuffers& buffers, int listIdx, int position) {
  RequireOpen();
  // The list index must name one of the table's lists.
  if (listIdx < 0 || listIdx >= OrderListCount())
    DatabaseErrorFmt("Order list %d of table '%s' does not exist", {IntText(listIdx), tableName_});
  ReadRecord(buffers, orderLists_[static_cast<size_t>(listIdx)], position);
}

void TTinyTableIO::ReadRecord(TFieldBuffers& buffers, const TOrderList& list, int position) {
  RequireLoaded();
  // The position is checked against the list that is given.
  if (position < 0 || static_cast<size_t>(position) >= list.size())
    DatabaseErrorFmt("Record position %d is outside table '%s'", {IntText(position), tableName_});
  const TOrderEntry entry = list[static_cast<size_t>(position)];
  // The block and, in the same read, the blob areas an append put right behind it.
  const uint64_t sequence = TDavuZIFileIO::WriteSequence();
  std::vector<uint8_t>& block = readBlock_;
  // readBlock_ is reused across reads; readAhead_ was sized by the previous read.
  block.resize(static_cast<size_t>(recordSize_ + readAhead_));
  // Goes through the read window, which reads one larger span while a pass is active and makes a
  // plain read otherwise.
  const int64_t got = window_.Read(*fileIO_, entry.BlockOffset, block.data(), recordSize_ + readAhead_);
  // A short read, where the file ends within the read-ahead, falls back to reading just the block.
  if (got < recordSize_) fileIO_->ReadBuffer(entry.BlockOffset, block.data(), recordSize_);
  int64_t areasEnd = 0;
  // Whether the caller reads the blob values it is given, as far as the streams show it:
  // only values that earlier reads loaded are read ahead.
  bool sawLoaded = false, sawUnread = false;
  // Buffers beyond the table's fields, or fields beyond the buffers, are skipped.
  const int fieldCount = std::min(buffers.Count(), static_cast<int>(header_.Fields.size()));
  for (int f = 0; f < fieldCount; ++f) {
    TFieldBufferItem& item = buffers.Items(f);
    if (!item.Active()) continue;
    const auto fi = static_cast<size_t>(f);
    const int type = header_.Fields[fi].FieldType;
    uint8_t* slot = block.data() + fieldOffsets_[fi];
    if (IsBlobType(type)) {
      // The descriptor just read goes along, so loading the value can save a read.
      TOptimBlobStream* stream = item.BlobStream();
      if (stream == nullptr) continue;
      // A stream given a descriptor position by an earlier read shows, by whether it was loaded,
      // whether the caller reads blob values.
      if (stream->DescriptorPos() != 0) (stream->Loaded() ? sawLoaded : sawUnread) = true;
      stream->SetBlobData(fileIO_, entry.BlockOffset + fieldOffsets_[fi], FieldEncrypted(f), FieldCompressed(f), slot);
      const TBlobDescriptor descriptor = DecodeBlobDescriptor(slot);
      // The area's place relative to the block. Only an area at most kMaxReadAhead bytes behind
      // the block counts, and its bytes are handed over only when this read got them whole.
      const int64_t areaAt = int64_t{descriptor.AreaOffset} - entry.BlockOffset;
      // A blob that was never set gets an empty value at once, with no read.
      if (BlobNeverSet(descriptor)) {
        stream->SetStoredBytes(nullptr, 0, sequence);
      } else if (descriptor.StoredLength >= 0 && areaAt >= recordSize_ && areaAt - recordSize_ <= kMaxReadAhead) {
        areasEnd = std::max(areasEnd, areaAt + descriptor.StoredLength);
        if (areaAt + descriptor.StoredLength <= got)
          stream->SetStoredBytes(block.data() + areaAt, descriptor.StoredLength, sequence);
      }
      continue;
    }
    const std::span<uint8_t> value = item.Slot();
    if (value.empty()) continue;
    const auto slotSize = static_cast<size_t>(slotSizes_[fi]);
    // The slot is decoded in place, since readBlock_ is scratch.
    if (FieldEncrypted(f)) fileIO_->DecodeDataBuffer(slot, slot, true, static_cast<int64_t>(slotSize));
    if (IsStringType(type)) {
      // A buffer smaller than the slot still gets a whole, terminated text.
      StoreTextValue(value.data(), value.size(), ReadTextValue(slot, slotSize));
    } else {
      // Values other than texts copy as much of the slot as the buffer holds.
      std::memcpy(value.data(), slot, std::min(slotSize, value.size()));
    }
  }
  // The next record's areas are probably as long; a little more covers most that are longer.
  if (sawUnread)
    blobsWanted_ = false;
  else if (sawLoaded)
    blobsWanted_ = true;
  // Any unread stream turns read-ahead off, and a loaded one with none unread turns it on;
  // otherwise the last choice stands.
  const int64_t ahead = blobsWanted_ && areasEnd > recordSize_ ? areasEnd - recordSize_ : 0;
  // Example: areas ending 200 bytes past the block give 200 + 50 + 16 = 266 bytes next time, at
  // most kMaxReadAhead.
  readAhead_ = static_cast<int32_t>(std::min<int64_t>(kMaxReadAhead, ahead + ahead / 4 + 16 * (ahead > 0)));
}

void TTinyTableIO::ReadFieldValue(TStream& stream, int32_t recordNo, int fieldNo) {
  RequireOpen();
  // Any record number below the total is read, deleted or not.
  if (recordNo < 0 || recordNo >= header_.RecordTotal)
    DatabaseErrorFmt("Record %d of table '%s' does not exist", {IntText(recordNo), tableName_});
  if (fieldNo < 0 || static_cast<size_t>(fieldNo) >= header_.Fields.size())
    DatabaseErrorFmt("Field %d of table '%s' does not exist", {IntText(fieldNo), tableName_});
  ReadFieldData(stream, RecordItemOffset(recordNo), fieldNo);
}

// ---- Appending -------------------------------------------------------------------------------

void TTinyTableIO::AppendRecord(TFieldBuffers& buffers, bool flush, const TAppendOrderHook& orderHook) {
  RequireOpen();
  TOrderEntry entry;
  std::vector<int> positions;
  {
    // Begun before anything is read, so what the operation reads serves as before-images.
    TWriteScope write(*this);
    VerifyWriteGround(*fileIO_);

    TRecordImage image;
    // An append has no stored block, so nothing is kept from the file.
    BuildImage(buffers, image, nullptr, false, 0);
    const TKeySource key = KeySourceOf(image);
    // Unique keys are checked before anything is planned or written.
    CheckUniqueAppendKey(key);

    // The caller's buffer gets an assigned value only once it is stored.
    TAutoIncPlan autoInc{header_.AutoIncCounter, false};
    if (autoIncFieldIdx_ >= 0) {
      uint8_t* slot = image.Plain.data() + fieldOffsets_[static_cast<size_t>(autoIncFieldIdx_)];
      autoInc = PlanAutoIncAppend(header_.AutoIncCounter, LoadSlot<int32_t>(slot), tableName_);
      if (autoInc.Assigned) StoreSlot(slot, autoInc.Counter);
    }

    const int32_t recordNo = header_.RecordTotal;
    const size_t indexCount = header_.Indexes.size();
    // Every chain must have the chunk this record's item and links go into (or be about to get it).
    if (recTabChunkOffsets_.size() != static_cast<size_t>(ChunkCount(recordNo)))
      DamagedFileError(fileIO_->FileName(), FormatText("the record table of '%s' is incomplete", {tableName_}));
    for (size_t k = 0; k < indexCount; ++k)
      if (idxTabChunkOffsets_[k].size() != static_cast<size_t>(ChunkCount(recordNo)))
        DamagedFileError(fileIO_->FileName(),
                         FormatText("the link table of index '%s' is incomplete", {header_.Indexes[k].Name}));

    TAppendInput input;
    input.TableName = tableName_;
    input.FileName = fileIO_->FileName();
    input.RecordTotal = recordNo;
    input.RecordSize = recordSize_;
    for (size_t k = 0; k < indexCount; ++k) {
      input.Lists.push_back(&orderLists_[k + 1]);
      // Insert positions are found before any write, against lists that do not hold the record
      // yet.
      input.Positions.push_back(InsertPositionIn(key, orderLists_[k + 1], -1, static_cast<int>(k)));
    }
    // Blob values, encoded before the manager lock could meet a lazy load.
    std::vector<std::unique_ptr<TEncodedBlob>> blobs;
    for (size_t f = 0; f < header_.Fields.size(); ++f) {
      if (!IsBlobType(header_.Fields[f].FieldType)) continue;
      blobs.push_back(EncodeBlob(static_cast<int>(f), image.Blobs[f]));
      input.BlobFields.push_back(static_cast<int>(f));
      input.BlobStoredLengths.push_back(blobs.back()->Stored.Size());
    }
    // The file size is taken after encoding, just before planning.
    input.FileSize = fileIO_->FileSize();

    const TAppendPlan plan = PlanAppend(input);
    CommitAppend(plan, image, key, blobs, autoInc.Counter);
    // On a failure the commit recovers and rethrows before the caller's buffer or the hooks see
    // anything.
    CommitOperation(write.Operation, flush, blobs);

    // The entry and the positions are copied out before the scope closes.
    entry = {static_cast<int32_t>(plan.BlockAt), recordNo};
    positions = plan.Positions;
    if (autoInc.Assigned) {
      TFieldBufferItem& autoItem = buffers.Items(autoIncFieldIdx_);
      // Only a buffer with room for 32 bits takes the number.
      if (autoItem.DataSize() >= kSlotSize32) autoItem.Put(autoInc.Counter);
    }
  }
  // The hooks run after the scope has closed and the lock is released: list 0 with position -1,
  // then each index with its insert position.
  if (orderHook) {
    orderHook(-1, -1, entry);
    for (size_t k = 0; k < positions.size(); ++k) orderHook(static_cast<int>(k), positions[k], entry);
  }
}

void TTinyTableIO::CommitAppend(const TAppendPlan& plan, const TRecordImage& image, const TKeySource& key,
                                std::vector<std::unique_ptr<TEncodedBlob>>& blobs, int32_t counter) {
  // The write order keeps the file sound at every step. Everything new goes first, in one
  // run at the end of the file: the record born deleted, its blob areas and its own link
  // items, each pointing where its predecessor points now. Then the chunk chains and the
  // header take it in (readers follow only as many items as the record total asks for),
  // then every index chain links it in key order, and clearing its deleted flag, the very
  // last write, makes it live. A failure part-way leaves no live half-made record and no
  // broken link.
  const int32_t recordNo = plan.RecordNo;
  const size_t indexCount = header_.Indexes.size();
  const int64_t start = plan.Start;
  // The run from the old file end to the plan's end starts zero-filled and holds every new piece
  // at its planned offset.
  std::vector<uint8_t> tail(static_cast<size_t>(plan.End - start), 0);
  uint8_t* block = tail.data() + (plan.BlockAt - start);
  // Born deleted: the flag is 1.
  const TRecordTabItem item{static_cast<int32_t>(plan.BlockAt), 1};
  // In a new chunk the record's item is the chunk's first.
  if (plan.NewChunk) EncodeRecordTabItem(item, tail.data() + kChunkItems);
  EncodeBlock(image, blobs, plan.Blobs, block);
  for (const auto& blob : blobs)
    if (blob->Stored.Size() > 0)
      std::memcpy(tail.data() + (blob->Area.Offset - start), blob->Stored.Memory(),
                  static_cast<size_t>(blob->Stored.Size()));
  std::vector<TIndexTabItem> links(indexCount);
  for (size_t k = 0; k < indexCount; ++k) {
    const int32_t after = plan.After[k];
    // The new link points where its predecessor points now. Example: in a chain 3 to 7, a record
    // behind 3 gets Next 7; record 0 ends its chain; a new head takes the current head.
    links[k] = {recordNo, recordNo == 0 ? -1
                          : after < 0   ? header_.Indexes[k].Head
                                        : ReadLinkItem(static_cast<int>(k), after).Next};
    if (plan.NewChunk) EncodeIndexTabItem(links[k], tail.data() + (plan.IndexChunkAt[k] - start) + kChunkItems);
  }

  try {
    fileIO_->WriteBuffer(start, tail.data(), static_cast<int64_t>(tail.size()));
    // The last chunks take the new chunks as their next; record 0 has no earlier chunks, so the
    // header takes the offsets instead.
    if (plan.NewChunk && recordNo > 0) {
      uint8_t next[kInt32Size];
      PutInt32(next, static_cast<int32_t>(plan.RecordChunkAt));
      fileIO_->WriteBuffer(int64_t{recTabChunkOffsets_.back()} + kChunkNext, next, kInt32Size);
      for (size_t k = 0; k < indexCount; ++k) {
        PutInt32(next, static_cast<int32_t>(plan.IndexChunkAt[k]));
        fileIO_->WriteBuffer(int64_t{idxTabChunkOffsets_[k].back()} + kChunkNext, next, kInt32Size);
      }
    }
    // The offsets in memory are extended first, so RecordItemOffset below finds the new record.
    if (plan.NewChunk) {
      recTabChunkOffsets_.push_back(static_cast<int32_t>(plan.RecordChunkAt));
      for (size_t k = 0; k < indexCount; ++k) idxTabChunkOffsets_[k].push_back(static_cast<int32_t>(plan.IndexChunkAt[k]));
    } else {
      // The new record's own items lie behind the record total: nothing reads them yet.
      uint8_t itemBytes[kRecordItemSize];
      EncodeRecordTabItem(item, itemBytes);
      fileIO_->WriteOverUnused(RecordItemOffset(recordNo), itemBytes, kRecordItemSize);
      for (size_t k = 0; k < indexCount; ++k) {
        uint8_t linkBytes[kLinkItemSize];
        EncodeIndexTabItem(links[k], linkBytes);
        fileIO_->WriteOverUnused(LinkItemOffset(static_cast<int>(k), recordNo), linkBytes, kLinkItemSize);
      }
    }

    header_.RecordTotal = recordNo + 1;
    header_.AutoIncCounter = counter;
    // Record 0 sets the chain offsets and the heads, so the whole header is written; otherwise
    // only the counters run is.
    if (recordNo == 0) {
      header_.RecordTabOffset = static_cast<int32_t>(plan.RecordChunkAt);
      for (size_t k = 0; k < indexCount; ++k) {
        header_.Indexes[k].LinkTabOffset = static_cast<int32_t>(plan.IndexChunkAt[k]);
        header_.Indexes[k].Head = 0;
      }
      WriteWholeHeader();
    } else {
      PutInt32(headerImage_.data() + kTableHeaderRecordTotal, header_.RecordTotal);
      PutInt32(headerImage_.data() + kTableHeaderAutoIncCounter, header_.AutoIncCounter);
      WriteHeaderRun(kTableHeaderCounters, kTableHeaderCountersSize);
    }

    // Each chain links the record in, as its head or behind its predecessor.
    if (recordNo > 0)
      for (size_t k = 0; k < indexCount; ++k) {
        if (plan.After[k] < 0)
          WriteIndexHead(static_cast<int>(k), recordNo);
        else
          WriteLinkItem(static_cast<int>(k), {plan.After[k], recordNo});
      }

    const uint8_t live = 0;
    fileIO_->WriteBuffer(RecordItemOffset(recordNo) + kRecordItemDeleted, &live, 1);
  } catch (...) {
    // A failure abandons this operation and reloads, so memory matches the file again.
    RecoverAfterFailure();
    throw;
  }

  const TOrderEntry entry{static_cast<int32_t>(plan.BlockAt), recordNo};
  // Appended only when the shared offsets end right before this record.
  if (recordOffsets_->Count() == static_cast<size_t>(recordNo)) recordOffsets_->Append(entry.BlockOffset);
  orderLists_[0].push_back(entry);
  for (size_t k = 0; k < indexCount; ++k) {
    TOrderList& list = orderLists_[k + 1];
    // Each index list takes the record at its planned insert position.
    list.insert(list.begin() + plan.Positions[k], entry);
  }
  // Store ignores fields that the cache does not hold.
  for (size_t f = 0; f < header_.Fields.size(); ++f)
    if (!IsBlobType(header_.Fields[f].FieldType)) keyCache_.Store(static_cast<int>(f), recordNo, key.Values[f]);
}

void TTinyTableIO::EncodeBlock(const TRecordImage& image, std::vector<std::unique_ptr<TEncodedBlob>>& blobs,
                               const std::vector<TBlobArea>& areas, uint8_t* block) {
  for (size_t f = 0; f < header_.Fields.size(); ++f) {
    // Kept fields and blobs are not encoded here; blobs get their descriptors below.
    if (!image.Write[f] || IsBlobType(header_.Fields[f].FieldType)) continue;
    fileIO_->EncodeDataBuffer(image.Plain.data() + fieldOffsets_[f], block + fieldOffsets_[f],
                              FieldEncrypted(static_cast<int>(f)), slotSizes_[f]);
  }
  for (size_t b = 0; b < blobs.size(); ++b) {
    TEncodedBlob& blob = *blobs[b];
    // The areas and the blobs are both in field order, so index b matches.
    blob.Area = areas[b];
    // The descriptor holds the area offset, the stored length and the area length; the plan keeps
    // them within 32 bits by refusing files past 2147483647 bytes.
    EncodeBlobDescriptor({static_cast<int32_t>(blob.Area.Offset), static_cast<int32_t>(blob.Stored.Size()),
                          static_cast<int32_t>(blob.Area.Length)},
                         block + fieldOffsets_[static_cast<size_t>(blob.FieldNo)]);
  }
}

void TTinyTableIO::WriteIndexHead(int indexIdx, int32_t recordNo) {
  // Keeps header_, the header image and the file in step.
  header_.Indexes[static_cast<size_t>(indexIdx)].Head = recordNo;
  const int32_t headAt = IndexDescriptorOffset(indexIdx) + kIndexDescHead;
  PutInt32(headerImage_.data() + headAt, recordNo);
  WriteHeaderRun(headAt, kInt32Size);
}

// ---- Changing --------------------------------------------------------------------------------

void TTinyTableIO::ModifyRecord(TFieldBuffers& buffers, int position, const TModifyOrderHook& orderHook, bool flush) {
  RequireLoaded();
  if (position < 0 || static_cast<size_t>(position) >= orderLists_[0].size())
    DatabaseErrorFmt("Record position %d is outside table '%s'", {IntText(position), tableName_});
  // The record number is taken before the lock; after the refresh the same record may sit at
  // another natural position, or be gone.
  const int32_t recordNo = orderLists_[0][static_cast<size_t>(position)].RecordNo;
  std::vector<TIndexMove> moves;
  {
    TWriteScope write(*this);
    position = NaturalPositionOf(recordNo);
    if (position < 0)
      DatabaseErrorFmt("Record %d of table '%s' was deleted by another connection", {IntText(recordNo), tableName_});
    moves = ModifyLocked(write.Operation, buffers, position, flush);
  }
  // The hooks run after the lock is released, with each moved index's old and new position.
  if (orderHook)
    for (const TIndexMove& move : moves) orderHook(move.IndexIdx, move.From, move.To);
}

void TTinyTableIO::ModifyRecordNo(TFieldBuffers& buffers, int32_t recordNo, bool flush) {
  RequireOpen();
  TWriteScope write(*this);
  // No order hook is called here.
  ModifyLocked(write.Operation, buffers, LivePositionOf(recordNo), flush);
}

int TTinyTableIO::LivePositionOf(int32_t recordNo) const {
  // The number must lie below the record total, and the record must be live.
  if (recordNo < 0 || recordNo >= header_.RecordTotal)
    DatabaseErrorFmt("Record %d of table '%s' does not exist", {IntText(recordNo), tableName_});
  const int position = NaturalPositionOf(recordNo);
  if (position < 0) DatabaseErrorFmt("Record %d of table '%s' is deleted", {IntText(recordNo), tableName_});
  return position;
}

void TTinyTableIO::CommitOperation(TWriteOperation& operation, bool flush,
                                   std::vector<std::unique_ptr<TEncodedBlob>>& blobs) {
  try {
    // Blob writes are verified in the file itself, before the operation counts as done.
    if (!fileIO_->DPHeader().CRC32 || blobs.empty()) {
      operation.Commit(flush);
    } else if (operation.OuterDepth() == 0) {
      // Outermost operation: the check runs inside this commit.
      operation.Commit(flush, [&] {
        for (auto& blob : blobs) VerifyBlobArea(*blob);
      });
    } else {
      // Verified when the operation around this one commits: the blobs, with a copy of
      // their values, live until then.
      auto kept = std::make_shared<std::vector<std::unique_ptr<TEncodedBlob>>>(std::move(blobs));
      // A blob still pointing at the caller's stream gets its own copy, since that stream may
      // change before the outer commit.
      for (auto& blob : *kept)
        if (blob->Plain != &blob->Empty) {
          blob->Empty.CopyFrom(*blob->Plain, 0);
          blob->Plain = &blob->Empty;
        }
      operation.Commit(flush, [this, kept] {
        for (auto& blob : *kept) VerifyBlobArea(*blob);
      });
    }
  } catch (...) {
    // Any failure, a failed verification included, abandons this operation and reloads.
    RecoverAfterFailure();
    throw;
  }
  // A batch may commit its group now.
  EndOfBatchWrite();
}

std::vector<TIndexMove> TTinyTableIO::ModifyLocked(TWriteOperation& operation, TFieldBuffers& buffers, int position,
                                                   bool flush) {
  {
    VerifyWriteGround(*fileIO_);
    const TOrderEntry entry = orderLists_[0][static_cast<size_t>(position)];

    std::vector<uint8_t> block(static_cast<size_t>(recordSize_));
    // The block read here serves as the source of kept values, and KnowBefore hands it to the
    // operation as the block's before-image.
    fileIO_->ReadBuffer(entry.BlockOffset, block.data(), recordSize_);
    fileIO_->KnowBefore(entry.BlockOffset, block.data(), recordSize_);
    TRecordImage image;
    BuildImage(buffers, image, block.data(), true, entry.BlockOffset);
    const TKeySource key = KeySourceOf(image);
    // The unique check uses the record's current natural position to tell its own key from a
    // duplicate.
    CheckUniqueModifyKey(key, position);

    TAutoIncPlan autoInc{header_.AutoIncCounter, false};
    // The counter is raised only when the auto-increment slot takes a new value.
    if (autoIncFieldIdx_ >= 0 && image.Write[static_cast<size_t>(autoIncFieldIdx_)])
      autoInc = PlanAutoIncModify(
          header_.AutoIncCounter,
          LoadSlot<int32_t>(image.Plain.data() + fieldOffsets_[static_cast<size_t>(autoIncFieldIdx_)]));

    TModifyInput input;
    input.FileName = fileIO_->FileName();
    input.FileSize = fileIO_->FileSize();
    // New blob values, encoded before anything is written.
    std::vector<std::unique_ptr<TEncodedBlob>> blobs;
    for (size_t f = 0; f < header_.Fields.size(); ++f) {
      if (!IsBlobType(header_.Fields[f].FieldType) || !image.Write[f]) continue;
      blobs.push_back(EncodeBlob(static_cast<int>(f), image.Blobs[f]));
      // Each rewritten blob carries its old descriptor, so the plan can reuse its area.
      input.Blobs.push_back({static_cast<int>(f), blobs.back()->Stored.Size(),
                             DecodeBlobDescriptor(block.data() + fieldOffsets_[f])});
    }
    for (size_t k = 0; k < header_.Indexes.size(); ++k) {
      const TOrderList& list = orderLists_[k + 1];
      const int from = IndexPositionOf(static_cast<int>(k), position);
      input.Lists.push_back(&list);
      input.From.push_back(from);
      // A From of -1, a record missing from a damaged chain, plans no move; To is found with the
      // record taken out.
      input.To.push_back(from < 0 ? from : InsertPositionIn(key, list, from, static_cast<int>(k)));
    }

    const TModifyPlan plan = PlanModify(input);
    CommitModify(plan, entry, block, image, key, blobs, autoInc.Counter);
    CommitOperation(operation, flush, blobs);
    return plan.Moves;
  }
}

void TTinyTableIO::CommitModify(const TModifyPlan& plan, const TOrderEntry& entry, const std::vector<uint8_t>& block,
                                const TRecordImage& image, const TKeySource& key,
                                std::vector<std::unique_ptr<TEncodedBlob>>& blobs, int32_t counter) {
  const int32_t recordNo = entry.RecordNo;
  // Starting from the stored block keeps the bytes of kept fields as they are.
  std::vector<uint8_t> newBlock = block;
  EncodeBlock(image, blobs, plan.Blobs, newBlock.data());

  try {
    // Counted first, so other connections notice even a change that fails half-way.
    BumpChangeCount();
    // Written only when PlanAutoIncModify raised it.
    if (counter != header_.AutoIncCounter) {
      header_.AutoIncCounter = counter;
      PutInt32(headerImage_.data() + kTableHeaderAutoIncCounter, counter);
      WriteHeaderRun(kTableHeaderAutoIncCounter, kInt32Size);
    }
    // The blob areas are written before the block, so the block points at new areas only once they
    // hold their bytes.
    for (auto& blob : blobs) WriteArea(*blob);
    // An unchanged block is not written.
    if (newBlock != block) fileIO_->WriteBuffer(entry.BlockOffset, newBlock.data(), recordSize_);
    // The record's cached keys are dropped before the chains change and are stored again after
    // success.
    keyCache_.Forget(recordNo);

    for (const TIndexMove& move : plan.Moves) {
      const int indexIdx = move.IndexIdx;
      TIndexTabItem moved = ReadLinkItem(indexIdx, recordNo);
      // Unlinking comes first: the predecessor, or the head, takes the record's old next.
      if (move.UnlinkAfter >= 0) {
        TIndexTabItem predecessor = ReadLinkItem(indexIdx, move.UnlinkAfter);
        predecessor.Next = moved.Next;
        WriteLinkItem(indexIdx, predecessor);
      } else {
        WriteIndexHead(indexIdx, moved.Next);
      }
      // Linking follows, behind LinkAfter, which was found with the record taken out, or as the
      // new head.
      if (move.LinkAfter >= 0) {
        TIndexTabItem predecessor = ReadLinkItem(indexIdx, move.LinkAfter);
        moved.Next = predecessor.Next;
        predecessor.Next = recordNo;
        WriteLinkItem(indexIdx, predecessor);
        WriteLinkItem(indexIdx, moved);
      } else {
        // As the new head, the record's next is the current head.
        moved.Next = header_.Indexes[static_cast<size_t>(indexIdx)].Head;
        WriteLinkItem(indexIdx, moved);
        WriteIndexHead(indexIdx, recordNo);
      }
      TOrderList& list = orderLists_[static_cast<size_t>(indexIdx) + 1];
      // To is a position with the record removed, so erasing first gives the right place.
      list.erase(list.begin() + move.From);
      list.insert(list.begin() + move.To, entry);
    }
  } catch (...) {
    RecoverAfterFailure();
    throw;
  }
  // Keys are cached again only after every write has succeeded.
  for (size_t f = 0; f < header_.Fields.size(); ++f)
    if (!IsBlobType(header_.Fields[f].FieldType)) keyCache_.Store(static_cast<int>(f), recordNo, key.Values[f]);
}

// ---- Deleting --------------------------------------------------------------------------------

void TTinyTableIO::DeleteRecord(int position, bool flush) {
  RequireLoaded();
  if (position < 0 || static_cast<size_t>(position) >= orderLists_[0].size())
    DatabaseErrorFmt("Record position %d is outside table '%s'", {IntText(position), tableName_});
  // As in ModifyRecord, the record is found again by number after the refresh.
  const int32_t recordNo = orderLists_[0][static_cast<size_t>(position)].RecordNo;
  TWriteScope write(*this);
  position = NaturalPositionOf(recordNo);
  if (position < 0)
    DatabaseErrorFmt("Record %d of table '%s' was deleted by another connection", {IntText(recordNo), tableName_});
  DeleteLocked(write.Operation, position, flush);
}

void TTinyTableIO::DeleteRecordNo(int32_t recordNo, bool flush) {
  RequireOpen();
  TWriteScope write(*this);
  DeleteLocked(write.Operation, LivePositionOf(recordNo), flush);
}

void TTinyTableIO::DeleteLocked(TWriteOperation& operation, int position, bool flush) {
  // The record is only marked deleted: its block, blobs and chain links stay, and loads skip it.
  const int32_t recordNo = orderLists_[0][static_cast<size_t>(position)].RecordNo;
  VerifyWriteGround(*fileIO_);
  try {
    // The change count is bumped first, so other connections reload.
    BumpChangeCount();
    MarkDeleted(RecordItemOffset(recordNo));
  } catch (...) {
    RecoverAfterFailure();
    throw;
  }
  std::vector<std::unique_ptr<TEncodedBlob>> noBlobs;
  CommitOperation(operation, flush, noBlobs);
  // The index lists come first, because IndexPositionOf reads the record's key through its list 0
  // position, which must still be there.
  for (size_t k = 1; k < orderLists_.size(); ++k) {
    TOrderList& list = orderLists_[k];
    const int at = IndexPositionOf(static_cast<int>(k) - 1, position);
    // -1 means the record was missing from that index's list.
    if (at >= 0) list.erase(list.begin() + at);
  }
  orderLists_[0].erase(orderLists_[0].begin() + position);
  keyCache_.Forget(recordNo);
}

}  // namespace davuzi
