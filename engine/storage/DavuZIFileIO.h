// TDavuZIFileIO: the one object that owns an open database medium. It opens, validates and
// creates database files, keeps the data-processing header and table directory in memory,
// creates tables and indexes at file level, takes the file lock, owns the compression and
// encryption managers, and offers the positioned read/write primitives every table-level
// object builds on. Nothing else in the engine touches the medium.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/process/DataProcessMgr.h"
#include "engine/process/Stream.h"
#include "engine/storage/Env.h"
#include "engine/storage/FileFormat.h"
#include "engine/storage/FileIOOwner.h"
#include "engine/storage/TableDefTypes.h"

namespace davuzi {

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

  // ---- File lock (1 byte at offset 1; disk only, not re-entrant) ----
  // Tries, and after each failed attempt sleeps LockWaitTime ms; raises "Wait for unlock
  // time out" once more than LockRetryCount attempts failed (0: no limit). Any failure other
  // than "held elsewhere" raises at once. Memory medium: nothing.
  void Lock();
  // Releases the file lock. Nothing when it is not held.
  void Unlock();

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
  // encryption algorithm name raises its manager's message before anything is written.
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
  // CreateDatabase). Bytes read while it had a value are still what the file holds, as far
  // as this process's writes go, for as long as it keeps that value.
  static uint64_t WriteSequence();
  // Writes `length` bytes at `offset`. Raises EDatabaseError on a read-only medium, when the
  // bytes would reach past 2,147,483,647, or on an I/O error; nothing is written then.
  void WriteBuffer(int64_t offset, const void* buffer, int64_t length);
  // Writes at the end of the medium and returns the offset written at; fails like WriteBuffer.
  int32_t AppendBuffer(const void* buffer, int64_t length);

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
  void CheckWritable(int64_t offset, int64_t length) const;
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
