// TDavuZIFileIO: the one object that owns an open database medium. It opens, validates and
// creates database files, keeps the data-processing header and table directory in memory,
// creates tables and indexes at file level, takes the file lock, owns the compression and
// encryption managers, and offers the positioned read/write primitives every table-level
// object builds on. Nothing else in the engine touches the medium.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/process/DataProcessMgr.h"
#include "engine/process/Stream.h"
#include "engine/storage/Env.h"
#include "engine/storage/FileFormat.h"
#include "engine/storage/FileIOOwner.h"
#include "engine/storage/Journal.h"
#include "engine/storage/TableDefTypes.h"

namespace davuzi {

class TWriteOperation;

class TDavuZIFileIO : public IDataProcessOwner {
 public:
  // `owner` (may be null: lock defaults 20 and 100 ms, no progress) is the connection;
  // `env` (null: TEnv::Default()) is the operating-system layer, replaceable by tests.
  explicit TDavuZIFileIO(IFileIOOwner* owner = nullptr, TDavuZIMediumType mediumType = mtDisk,
                         bool exclusive = false, TEnv* env = nullptr);
  ~TDavuZIFileIO() override;
  TDavuZIFileIO(const TDavuZIFileIO&) = delete;
  TDavuZIFileIO& operator=(const TDavuZIFileIO&) = delete;

  // ---- Opening and closing ----
  // Opens and validates the database; does nothing when already open. mtDisk: fileName is
  // a path; a file this user cannot write opens read-only; `exclusive` keeps every other
  // open out. mtMemory: fileName is a name from RegisterMemoryStream.
  // On failure raises EDatabaseError ("Cannot open file %s", "Invalid database name '%s'",
  // "Database file '%s' is a invalid DavuZI", the two version messages, a manager's
  // "... algorithm module '%s' not found", or a damaged-file message) and stays closed.
  void Open(const std::string& fileName, TDavuZIMediumType mediumType, bool exclusive);
  // Releases the medium (and with it the file lock). Nothing when closed.
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  // Disk: puts written data on the device (raises on failure). Memory or closed: nothing.
  void Flush();

  // ---- File lock (1 byte at offset 1; disk only) ----
  // Tries, and after each failed attempt sleeps LockWaitTime ms; raises "Wait for unlock
  // time out" once more than LockRetryCount attempts failed (0: no limit). Any failure other
  // than "held elsewhere" raises at once. Memory medium: nothing. Once taken, a hot journal
  // left by an interrupted operation is rolled back before Lock returns (a failing roll-back
  // releases the lock and raises). Taking it again while held only counts, so a caller may
  // hold it around operations that lock by themselves.
  void Lock();
  // Releases the file lock once every Lock is matched. Nothing when it is not held.
  void Unlock();

  // ---- Write operations: all or nothing ----
  // From BeginOperation to CommitOperation, WriteBuffer and AppendBuffer only collect their
  // bytes; reads, FileSize and WithinFile see them as if written. CommitOperation puts them
  // in the file through the rollback journal (see Journal.h), syncing journal and file when
  // `sync` is set; when it raises, the file is as it was at BeginOperation (or a hot journal
  // says how to make it so, for the next Lock). AbandonOperation drops what was collected.
  // Operations nest, and a nested one is a savepoint: abandoning it drops only what was
  // collected since it began; committing it keeps its bytes, its `sync` and its `verify`
  // for the outermost operation, which alone puts anything in the file.
  // `verify`, when given, runs once the bytes are in the file and before it is synced; it
  // reads the file itself and may rewrite bytes it finds wrong; when it raises, the
  // operation is rolled back. REQUIRES: the file lock is held (disk).
  void BeginOperation();
  void CommitOperation(bool sync, const std::function<void()>& verify = nullptr);
  void AbandonOperation() noexcept;
  bool InOperation() const { return operationDepth_ > 0; }
  int OperationDepth() const { return operationDepth_; }
  // Bytes handed to WriteBuffer since the outermost operation began (overwrites count again).
  int64_t CollectedBytes() const { return collectedBytes_; }
  // Whether the write ground was verified (see WriteGround.h) at a size this file still has.
  bool GroundVerified(int64_t fileSize) const { return groundVerifiedSize_ >= 0 && fileSize >= groundVerifiedSize_; }
  void SetGroundVerified(int64_t fileSize) { groundVerifiedSize_ = fileSize; }

  // ---- Passwords ----
  // False when closed; true when the database is not encrypted; otherwise true exactly when
  // the password's digest text equals the stored one, and then the encryption manager's key
  // is set from it.
  bool CheckPassword(const std::string& password);

  // ---- Tables ----
  // Clears `names` and adds each table name in directory order (reads each table header).
  void GetTableNames(std::vector<std::string>& names);
  // Directory position of the table (ASCII case ignored; the name cut to 32 bytes), or -1.
  // Uses the directory held in memory.
  int TableIndexOf(std::string_view tableName);

  // Writes a new, empty database with this object's medium: a disk file is created or
  // replaced, a memory stream is overwritten from its start. Returns false when the medium
  // cannot be created or written (or another open of the file exists). An unknown
  // compression (when compressing) or encryption algorithm name raises its manager's
  // message before anything is written.
  // Does not change this object's state.
  bool CreateDatabase(const std::string& fileName, bool compressBlob, uint8_t compressLevel,
                      const std::string& compressAlgoName, bool encrypt,
                      const std::string& encryptAlgoName, const std::string& password, bool crc32);
  // Appends a table under the file lock, then gives an ftAutoInc field a primary index of
  // its own name. Returns true. Raises EDatabaseError with the failing check's message;
  // when the index step fails, the new directory entry is removed first.
  bool CreateTable(const std::string& tableName, const std::vector<TFieldItem>& fields);
  // Adds an index to a table that never held a record. Returns true; raises EDatabaseError
  // with the failing check's message.
  bool CreateIndex(const std::string& tableName, const std::string& indexName,
                   TTDIndexOptions options, const std::vector<std::string>& fieldNames);
  // Removes the table's directory entry; its data stays in the file, unreachable. Returns
  // true; raises "Invalid table name '%s'" or "Table '%s' not found".
  bool DeleteTable(const std::string& tableName);

  // ---- Header and directory ----
  // Reads and validates the header of the table at `tableIdx` of the in-memory directory.
  // Raises EDatabaseError for a position outside the directory or a damaged header.
  TTableHeader ReadTableHeader(int tableIdx);
  // Writes the whole header at the directory's offset for `tableIdx`.
  void WriteTableHeader(int tableIdx, const TTableHeader& header);
  // File offset of the header of the table at `tableIdx`; raises when out of range.
  int32_t TableHeaderOffset(int tableIdx) const;
  // Re-reads (and validates) the directory into memory.
  void ReadDirectory();
  // Writes the in-memory directory.
  void WriteDirectory();
  const TTableDirectory& Directory() const { return directory_; }
  const TDPHeader& DPHeader() const { return dpHeader_; }

  // ---- Read/write primitives (REQUIRES: open) ----
  int64_t FileSize();
  // Whether the file reaches to `end`: true at once when the size last seen does, else the
  // size is asked again. The file never shrinks while open, so a read below the size seen
  // needs no system call; a shorter file is still caught by ReadBuffer.
  bool WithinFile(int64_t end);
  // Reads exactly `length` bytes at `offset`; a short read raises the damaged-file error.
  void ReadBuffer(int64_t offset, void* buffer, int64_t length);
  // Reads up to `length` bytes at `offset` and returns how many were read (fewer only where
  // the medium ends). Raises on an I/O error.
  int64_t ReadUpTo(int64_t offset, void* buffer, int64_t length);
  // Counts the writes to every database medium of this process (WriteBuffer, AppendBuffer,
  // CreateDatabase, commits and roll-backs). Bytes read while it had a value are still what the file holds, as far
  // as this process's writes go, for as long as it keeps that value.
  static uint64_t WriteSequence();
  // Writes `length` bytes at `offset` (inside an operation: collects them). Raises
  // EDatabaseError on a read-only medium, when the bytes would reach past 2,147,483,647 or
  // leave a gap behind the end of the file, or on an I/O error; nothing is written then.
  void WriteBuffer(int64_t offset, const void* buffer, int64_t length);
  // Writes at the end of the medium and returns the offset written at; fails like WriteBuffer.
  int32_t AppendBuffer(const void* buffer, int64_t length);
  // Inside an operation: tells that the file holds `bytes` at `offset` (the caller read them
  // during this operation), so a later write there needs no read for its before-image.
  // Nothing outside an operation.
  void KnowBefore(int64_t offset, const void* bytes, int64_t length);
  // As WriteBuffer, over bytes no structure uses yet (items behind a table's record total,
  // zeros in a sound file): inside an operation their before-image is taken as zeros
  // instead of being read.
  void WriteOverUnused(int64_t offset, const void* buffer, int64_t length);

  // ---- Data processing; cipher and compressor calls under ManagerLock ----
  // source from 0 -> dest (emptied first unless it is source): compressed when `compress`,
  // else copied; then encrypted in place when `encrypt`.
  void EncodeDataStream(TStream* source, TStream* dest, bool compress, bool encrypt);
  // source from 0 -> dest (emptied first unless it is source): decrypted when `encrypt`,
  // else copied; then decompressed in place when `compress`.
  void DecodeDataStream(TStream* source, TStream* dest, bool compress, bool encrypt);
  // Length-preserving: encrypted or decrypted when `encrypt`, else copied. Source may be dest.
  void EncodeDataBuffer(const void* source, void* dest, bool encrypt, int64_t length);
  void DecodeDataBuffer(const void* source, void* dest, bool encrypt, int64_t length);

  // ---- Properties ----
  const std::string& FileName() const { return fileName_; }
  TDavuZIMediumType MediumType() const { return mediumType_; }
  void SetMediumType(TDavuZIMediumType mediumType) { mediumType_ = mediumType; }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
  bool ReadOnly() const { return readOnly_; }
  IFileIOOwner* Owner() const { return owner_; }
  TCompressMgr& CompressMgr() { return *compressMgr_; }
  TEncryptMgr& EncryptMgr() { return *encryptMgr_; }
  std::recursive_mutex& ManagerLock() { return managerLock_; }

  // Progress from the managers' algorithms, passed on to the owner.
  void DataProcessProgress(TProgressKind kind, int percent) override;

 private:
  void RequireOpen() const;
  void CheckWritable(int64_t offset, int64_t length);
  bool FlushOnWrite() const { return owner_ != nullptr && owner_->FlushOnWrite(); }
  // Rolls back a hot journal. REQUIRES: the file lock is held; the medium is writable.
  void RecoverJournal();
  // A hot journal found on open is rolled back when the lock is free (its owner is gone).
  void RecoverOnOpen(TDavuZIFile& file, TJournal& journal, const std::string& fileName, uint32_t databaseId);
  // Adds a write to the operation's collected bytes, merging touching ranges.
  void CollectWrite(int64_t offset, const uint8_t* bytes, int64_t length);
  // Reads through the collected bytes of the running operation.
  void ReadCollected(int64_t offset, uint8_t* buffer, int64_t length);
  // Keeps file bytes read during an operation, so their before-images need no second read.
  // A null `bytes` keeps zeros.
  void KeepBefore(int64_t offset, const uint8_t* bytes, int64_t length);
  void ForgetBefore();
  // Reads file bytes. Inside an operation the file does not change (the lock is held), so in
  // a nested one a small item comes from the page around it, read once and kept with the
  // before-images.
  void ReadFileBytes(int64_t offset, uint8_t* buffer, int64_t length);
  // Whether any collected range meets [offset, offset + length).
  bool OverlapsCollected(int64_t offset, int64_t length) const;
  // Fills `length` before-image bytes at `offset` from what was kept; false when not all are.
  // REQUIRES: SortKnownBefore since the last KeepBefore.
  bool KnownBefore(int64_t offset, uint8_t* buffer, int64_t length) const;
  void SortKnownBefore();
  // Drops the whole running operation with every savepoint in it.
  void DropOperation() noexcept;
  // Notes what the collected bytes hold at [offset, offset + length) before a write inside a
  // savepoint changes them, and puts such notes back, newest first, down to `savepoint`.
  struct TSavepoint;
  void NoteUndo(int64_t offset, int64_t length);
  void RewindTo(const TSavepoint& savepoint) noexcept;
  // Removes [offset, offset + length) from the collected ranges, splitting a range around it.
  void EraseCollected(int64_t offset, int64_t length);
  // Drops an operation that changed the directory and reads the directory back.
  void AbandonDirectoryChange(TWriteOperation& operation) noexcept;
  // Removes the directory entry whose table header lies at `headerOffset`, if any.
  // REQUIRES: the file lock is held.
  void RemoveDirectoryEntry(int32_t headerOffset);

  IFileIOOwner* owner_;
  TEnv* env_;
  std::string fileName_;
  TDavuZIMediumType mediumType_;
  bool exclusive_;
  std::unique_ptr<TDavuZIFile> file_;
  bool readOnly_ = false;
  std::unique_ptr<TCompressMgr> compressMgr_;
  std::unique_ptr<TEncryptMgr> encryptMgr_;
  TDPHeader dpHeader_;
  TTableDirectory directory_;
  std::recursive_mutex managerLock_;
  // The largest size FileSize has seen.
  int64_t knownFileSize_ = 0;
  int lockDepth_ = 0;
  std::unique_ptr<TJournal> journal_;
  uint32_t databaseId_ = 0;
  // The running operation: its depth, the file size at its start and with its writes, and
  // the bytes it writes, by offset, in ranges that neither overlap nor touch.
  int operationDepth_ = 0;
  int64_t sizeBefore_ = 0;
  int64_t sizeAfter_ = 0;
  std::map<int64_t, std::vector<uint8_t>> collected_;
  int64_t collectedBytes_ = 0;
  // Savepoints of nested operations, innermost last, and the undo notes they need: each
  // note is a range as it was collected before a write (its bytes in undoBytes_, or absent).
  struct TUndoNote {
    int64_t Offset;
    int64_t Length;
    bool Collected;
    size_t At;  // in undoBytes_ when Collected
  };
  struct TSavepoint {
    size_t Notes;
    size_t NoteBytes;
    size_t Verifies;
    int64_t SizeAfter;
  };
  std::vector<TSavepoint> savepoints_;
  std::vector<TUndoNote> undoNotes_;
  std::vector<uint8_t> undoBytes_;
  // What committed nested operations left for the outermost commit.
  std::vector<std::function<void()>> pendingVerifies_;
  bool pendingSync_ = false;
  // File bytes the operation read or declared unused (ranges may overlap), their bytes end
  // to end in one buffer that keeps its capacity from one operation to the next.
  struct TKnownRange {
    int64_t Offset;
    size_t At;  // in knownBytes_
    size_t Length;
  };
  std::vector<TKnownRange> knownBefore_;
  // Pages read whole for small items during the operation: page start -> its bytes in knownBytes_.
  std::unordered_map<int64_t, size_t> pages_;
  // After SortKnownBefore: for each range, the one reaching furthest among it and those before.
  std::vector<size_t> knownReach_;
  // The journal of the committing operation, kept to grow into.
  TJournalContent journalScratch_;
  std::vector<uint8_t> knownBytes_;
  // The file size at which the write ground was last verified; -1: not yet.
  int64_t groundVerifiedSize_ = -1;
};

// One all-or-nothing write operation: begun on construction, dropped on destruction unless
// committed.
class TWriteOperation {
 public:
  explicit TWriteOperation(TDavuZIFileIO& fileIO) : fileIO_(fileIO), outerDepth_(fileIO.OperationDepth()) {
    fileIO_.BeginOperation();
  }
  // Someone may have unwound this operation already (with the ones inside it).
  ~TWriteOperation() {
    if (!done_ && fileIO_.OperationDepth() > outerDepth_) fileIO_.AbandonOperation();
  }
  // The operation depth around this one.
  int OuterDepth() const { return outerDepth_; }
  TWriteOperation(const TWriteOperation&) = delete;
  TWriteOperation& operator=(const TWriteOperation&) = delete;
  void Commit(bool sync, const std::function<void()>& verify = nullptr) {
    done_ = true;
    fileIO_.CommitOperation(sync, verify);
  }
  void Abandon() {
    if (!done_ && fileIO_.OperationDepth() > outerDepth_) fileIO_.AbandonOperation();
    done_ = true;
  }

 private:
  TDavuZIFileIO& fileIO_;
  int outerDepth_;
  bool done_ = false;
};

// Holds the file lock for its lifetime.
class TFileLockGuard {
 public:
  explicit TFileLockGuard(TDavuZIFileIO& fileIO) : fileIO_(fileIO) { fileIO_.Lock(); }
  ~TFileLockGuard() { fileIO_.Unlock(); }
  TFileLockGuard(const TFileLockGuard&) = delete;
  TFileLockGuard& operator=(const TFileLockGuard&) = delete;

 private:
  TDavuZIFileIO& fileIO_;
};

}  // namespace davuzi
