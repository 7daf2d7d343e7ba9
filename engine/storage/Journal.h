// The rollback journal that makes every write operation on a database all or nothing. It
// lives beside the database in "<file>-journal" and is only ever written by the holder of
// the file lock; other readers of the format never need it.
//
// How an operation is written (TDavuZIFileIO keeps the operation's writes in memory until
// it commits):
//   1. The journal gets, in one write: a header (the file size before and after, the number
//      of records, a checksum of the records, a checksum of the bytes the operation will
//      leave, and a checksum of the header itself) and one record per overwritten range
//      (offset, length, the bytes there now). Appends past the old end need no record:
//      truncating to the old size undoes them.
//   2. With FlushOnWrite the journal is synced, so it is on the device before any byte of
//      the database changes.
//   3. The database gets the operation's writes; with FlushOnWrite it is synced.
//   4. The journal header is zeroed. This needs no sync: a journal whose "after" checksum
//      matches the file (which must have reached the size after) describes an operation
//      that fully landed and is simply dropped. With FlushOnWrite the checksum covers the
//      appended bytes as well, since after a power loss the file's size says nothing of
//      whether they reached the device; without it, writes reach the file in order.
// A journal is hot when its header and records check out. The lock holder never leaves one
// behind, so whoever takes the file lock and finds one knows its owner is gone, and puts the
// before-images back (or, when the whole operation had landed, only drops the journal)
// before it does anything else. A torn journal fails its checksums: it was still being
// written, so the database was not yet touched.
//
// Journal layout (little-endian):
//    0  magic "DZJRNL1\0" (8) | 8 size before (8) | 16 size after (8) | 24 record count (4)
//   28  records length (4) | 32 records checksum (4) | 36 after checksum (4) | 40 database id (4)
//   44  flags (4; bit 0: the after checksum covers the appended bytes too) | 48 header checksum (4)
//   52  records: offset (8) | length (4) | the bytes before the operation
// The checksums are a 64-bit multiply-and-shift hash folded to 32 bits: they only have to
// tell a torn or stale journal, not resist an attacker. The database id (the checksum of
// the database's data-processing header, whose filler is drawn
// at random when the database is created) keeps a journal from being rolled back into
// another file put in the database's place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/Env.h"

namespace davuzi {

// One range the operation overwrites; its bytes before the operation are in the content's
// Before at `At`.
struct TJournalRecord {
  int64_t Offset = 0;
  int64_t Length = 0;
  size_t At = 0;
};

// What a hot journal holds.
struct TJournalContent {
  int64_t SizeBefore = 0;
  int64_t SizeAfter = 0;
  uint32_t AfterCrc = 0;
  uint32_t DatabaseId = 0;
  bool AfterCoversAppend = false;
  std::vector<TJournalRecord> Records;
  // The before-images of all records, end to end.
  std::vector<uint8_t> Before;

  void Clear() {
    Records.clear();
    Before.clear();
  }
  // Adds a record for `length` bytes at `offset` and returns where its before-image goes.
  uint8_t* AddRecord(int64_t offset, int64_t length) {
    Records.push_back({offset, length, Before.size()});
    Before.resize(Before.size() + static_cast<size_t>(length));
    return Before.data() + Records.back().At;
  }
  const uint8_t* BeforeOf(const TJournalRecord& record) const { return Before.data() + record.At; }
};

// Fills `length` bytes at `offset` as the operation leaves them; false when it cannot.
using TAfterReader = std::function<bool(int64_t offset, uint8_t* buffer, int64_t length)>;
// The checksum of what the operation leaves: the bytes of every record's range in record
// order, then (with AfterCoversAppend) those from SizeBefore to SizeAfter. False when
// `read` fails.
bool AfterCrc(const TJournalContent& content, const TAfterReader& read, uint32_t& crc);
// True when `file` holds everything the operation writes: it ended, only the journal's
// header was not yet zeroed.
bool OperationLanded(TDavuZIFile& file, const TJournalContent& content);

// Encodes `content` as one journal image into `image`.
void EncodeJournal(const TJournalContent& content, std::vector<uint8_t>& image);
// Decodes a journal image; false when it is empty, zeroed or torn (a checksum fails).
bool DecodeJournal(const std::vector<uint8_t>& image, TJournalContent& content);

class TJournal {
 public:
  // `databaseFileName` names the database; the journal is "<databaseFileName>-journal".
  // `env` is the operating-system layer of the database's file I/O object.
  TJournal(TEnv* env, std::string databaseFileName);
  const std::string& FileName() const { return fileName_; }

  // Reads the journal when its file exists; true with `content` filled when it is hot.
  // Raises EDatabaseError when the journal file exists but cannot be read.
  bool ReadHot(TJournalContent& content);
  // Writes `content` as the journal (creating the file the first time) and syncs it when
  // `sync` is set. Raises EDatabaseError; the database is untouched then.
  void Write(const TJournalContent& content, bool sync);
  // Zeroes the header so the journal is no longer hot. With `sync` the zeros are synced.
  void Invalidate(bool sync);

 private:
  // Opens the journal file; with `create` it is made when missing. False when it is missing.
  bool OpenFile(bool create);

  TEnv* env_;
  std::string fileName_;
  std::unique_ptr<TDavuZIFile> file_;
  // The image last written is kept to grow into, so an operation allocates nothing new.
  std::vector<uint8_t> image_;
};

// The id of a database: the checksum of its data-processing header block.
uint32_t DatabaseIdOf(const uint8_t* dpHeaderBlock, int64_t length);
// Whether a hot journal belongs to `database` as it stands (its id, a size it can have).
bool JournalFits(TDavuZIFile& database, const TJournalContent& content, uint32_t databaseId);

// Puts the before-images of `content` back into `database` and cuts it to the size before
// (when it has grown); syncs the database when `sync` is set. Raises EDatabaseError.
void RollBack(TDavuZIFile& database, const TJournalContent& content, bool sync);

}  // namespace davuzi
