// The database file layout, written down once: every block as named constants with the
// layout drawn beside them, the encode/decode functions over those constants, the name
// rules and the recognition of a database by its signature block. No other file
// hard-codes an offset. All integers are little-endian; file offsets are signed 32-bit.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/process/SameName.h"
#include "engine/storage/TableDefTypes.h"

namespace davuzi {

// ---- Whole file ------------------------------------------------------------------------
//      0  signature block (12) | 12 key-check block (2305) | 2317 data-processing header (472)
//   2789  table directory (1032) | 3821 table headers, record-table chunks, index chunks,
//         record blocks and blob areas, appended in order of creation
constexpr int32_t kSignatureOffset = 0;
constexpr int32_t kKeyCheckOffset = 12;
constexpr int32_t kDPHeaderOffset = 2317;
constexpr int32_t kDirectoryOffset = 2789;
constexpr int32_t kDataAreaOffset = 3821;
// A freshly created database ends where the data area begins.
constexpr int32_t kNewDatabaseSize = kDataAreaOffset;
// Offsets are signed 32-bit: no byte of a database may lie at or beyond this size.
constexpr int64_t kMaxFileSize = 2147483647;

// ---- Names -----------------------------------------------------------------------------
// A name is stored in 33 bytes: at most 32 bytes of text, a NUL, zeros after it.
constexpr int32_t kNameSize = 33;
constexpr int32_t kMaxNameLength = 32;

// ---- Signature block (12 bytes, zero-filled before the texts go in) ---------------------
//   0  "DavuZI" NUL (7) | 7 version text, NUL-padded (5)
constexpr int32_t kSignatureSize = 12;
constexpr int32_t kSignatureTextOffset = 0;
constexpr int32_t kSignatureTextSize = 7;
constexpr int32_t kVersionOffset = 7;
constexpr int32_t kVersionSize = 5;
constexpr std::string_view kSignatureText = "DavuZI";
constexpr std::string_view kCurrentVersion = "2.0";
constexpr std::string_view kIncompatibleVersion = "1.00";

// ---- Key-check block (2305 bytes) --------------------------------------------------------
//   0  257 zero bytes, encrypted in place with mode 0 and the password when the database
//      is encrypted | 257 zeros (2048). Written once at creation, never read.
constexpr int32_t kKeyCheckSize = 2305;
constexpr int32_t kKeyCheckEncryptedSize = 257;

// ---- Data-processing header (472 bytes) --------------------------------------------------
//   0  compression flag | 1 compression level | 2 compression algorithm name[33]
//  35  encryption flag | 36 encryption mode | 37 encryption algorithm name[33]
//  70  CRC32 flag | 71 filler[256], bytes 20..122 | 327 password digest text[129] | 456 zeros[16]
constexpr int32_t kDPHeaderSize = 472;
constexpr int32_t kDPCompressFlag = 0;
constexpr int32_t kDPCompressLevel = 1;
constexpr int32_t kDPCompressAlgoName = 2;
constexpr int32_t kDPEncryptFlag = 35;
constexpr int32_t kDPEncryptMode = 36;
constexpr int32_t kDPEncryptAlgoName = 37;
constexpr int32_t kDPCRC32Flag = 70;
constexpr int32_t kDPFiller = 71;
constexpr int32_t kDPFillerSize = 256;
constexpr uint8_t kDPFillerMin = 20;
constexpr uint8_t kDPFillerMax = 122;
constexpr int32_t kDPPasswordDigest = 327;
constexpr int32_t kDPPasswordDigestSize = 129;  // at most 128 characters and a NUL
constexpr int32_t kDPReserved = 456;
// The chaining modes of the cipher framework are numbered 0..4.
constexpr uint8_t kMaxEncryptMode = 4;

// ---- Table directory (1032 bytes) --------------------------------------------------------
//   0  table count, 0..256 | 4 zero | 8 table header offsets[256 x 4], in order of creation
constexpr int32_t kDirectorySize = 1032;
constexpr int32_t kDirTableCount = 0;
constexpr int32_t kDirReserved = 4;
constexpr int32_t kDirTableHeaderOffsets = 8;
constexpr int32_t kDirEntrySize = 4;
constexpr int32_t kMaxTableCount = 256;
// Offset within the directory of the entry holding table `tableNo`'s header offset.
constexpr int32_t DirEntryOffset(int tableNo) { return kDirTableHeaderOffsets + kDirEntrySize * tableNo; }

// ---- Table header (4821 bytes), appended when its table is created ------------------------
//    0  name[33] | 33 record-table offset (0 until a record is appended) | 37 record total
//   41  auto-increment counter | 45 field count, 1..95 | 49 field descriptors[96 x 43]
// 4177  index count, 0..8 | 4181 index descriptors[8 x 78] | 4805 change count | 4809 zeros[12]
constexpr int32_t kTableHeaderSize = 4821;
constexpr int32_t kTableHeaderName = 0;
constexpr int32_t kTableHeaderRecordTabOffset = 33;
constexpr int32_t kTableHeaderRecordTotal = 37;
constexpr int32_t kTableHeaderAutoIncCounter = 41;
constexpr int32_t kTableHeaderFieldCount = 45;
constexpr int32_t kTableHeaderFields = 49;
constexpr int32_t kTableHeaderIndexCount = 4177;
constexpr int32_t kTableHeaderIndexes = 4181;
constexpr int32_t kTableHeaderReserved = 4805;
// The first 4 reserved bytes count the record changes and deletions made to the table, so
// a connection notices under the file lock that another one changed it (appends already
// change the record total). Files that never saw a change keep them zero.
constexpr int32_t kTableHeaderChangeCount = kTableHeaderReserved;
// The record total and the auto-increment counter sit side by side; an append rewrites both
// as this one 8-byte run:  37 record total | 41 auto-increment counter
constexpr int32_t kTableHeaderCounters = kTableHeaderRecordTotal;
constexpr int32_t kTableHeaderCountersSize = 8;
constexpr int32_t kFieldDescriptorSlots = 96;
constexpr int32_t kMaxFieldCount = 95;
constexpr int32_t kMaxIndexCount = 8;
// Every offset, count, counter and record number in the format is a 32-bit integer.
constexpr int32_t kInt32Size = 4;

// ---- Field descriptor (43 bytes) ----------------------------------------------------------
//   0  name[33] | 33 type code | 34 declared size (string types: capacity; else 0)
//  38  DPMode (0: processed as the database says; else stored as is) | 39 zeros[4]
constexpr int32_t kFieldDescriptorSize = 43;
constexpr int32_t kFieldDescName = 0;
constexpr int32_t kFieldDescType = 33;
constexpr int32_t kFieldDescSize = 34;
constexpr int32_t kFieldDescDPMode = 38;
constexpr int32_t kMaxStringSize = 8192;

// ---- Index descriptor (78 bytes) ----------------------------------------------------------
//   0  name[33] | 33 options (bit 0 tiPrimary, 1 tiUnique, 2 tiDescending, 3 tiCaseInsensitive)
//  34  key field numbers[8 x 4], unused -1 | 66 link-table offset | 70 head record | 74 zeros[4]
constexpr int32_t kIndexDescriptorSize = 78;
constexpr int32_t kIndexDescName = 0;
constexpr int32_t kIndexDescOptions = 33;
constexpr int32_t kIndexDescKeyFields = 34;
constexpr int32_t kIndexDescLinkTabOffset = 66;
constexpr int32_t kIndexDescHead = 70;
// The option bits a descriptor may carry: tiPrimary .. tiCaseInsensitive.
constexpr uint8_t kIndexOptionBits = 0x0F;
// Offsets within the table header of field descriptor `fieldNo` and index descriptor `indexIdx`.
constexpr int32_t FieldDescriptorOffset(int fieldNo) { return kTableHeaderFields + kFieldDescriptorSize * fieldNo; }
constexpr int32_t IndexDescriptorOffset(int indexIdx) { return kTableHeaderIndexes + kIndexDescriptorSize * indexIdx; }
constexpr int32_t kMaxIndexFields = 8;

// ---- Record block: the slots of a record's fields end to end, in field order, no gaps ------
// Slot sizes: text types (codes 1, 23, 24, 35) the declared size and a NUL | blob types the
// blob descriptor (20) | Smallint, Word, Boolean 2 | Integer, Date, Time, AutoInc 4 |
// Float, Currency, DateTime, Largeint 8. No null indicator is stored: a value never set is
// zero bytes, for a blob an all-zero descriptor (BlobNeverSet).
constexpr int32_t kTextSlotNul = 1;
constexpr int32_t kSlotSize16 = 2;
constexpr int32_t kSlotSize32 = 4;
constexpr int32_t kSlotSize64 = 8;

// ---- Record-table chunk (5124 bytes), chained from the record-table offset -----------------
//   0  next chunk offset (0 in the last) | 4 record items[1024 x 5]
// Record item: 0 record block offset | 4 deleted flag (0 live, 1 deleted)
constexpr int32_t kRecordChunkSize = 5124;
constexpr int32_t kChunkNext = 0;
constexpr int32_t kChunkItems = 4;
constexpr int32_t kItemsPerChunk = 1024;
constexpr int32_t kRecordItemSize = 5;
constexpr int32_t kRecordItemBlockOffset = 0;
constexpr int32_t kRecordItemDeleted = 4;

// ---- Index chunk (8196 bytes), chained from an index's link-table offset -------------------
//   0  next chunk offset (0 in the last) | 4 link items[1024 x 8]
// Link item: 0 record number (the item's own) | 4 next record in index order, -1 at the end
constexpr int32_t kIndexChunkSize = 8196;
constexpr int32_t kLinkItemSize = 8;
constexpr int32_t kLinkItemRecordNo = 0;
constexpr int32_t kLinkItemNext = 4;

// ---- Blob descriptor (the 20-byte slot of a blob field) ------------------------------------
//   0  blob area offset | 4 stored length | 8 area length (multiple of 64, > stored) | 12 zeros[8]
constexpr int32_t kBlobDescriptorSize = 20;
constexpr int32_t kBlobDescAreaOffset = 0;
constexpr int32_t kBlobDescStoredLength = 4;
constexpr int32_t kBlobDescAreaLength = 8;
constexpr int32_t kBlobAreaGranule = 64;

static_assert(kKeyCheckOffset == kSignatureOffset + kSignatureSize);
static_assert(kDPHeaderOffset == kKeyCheckOffset + kKeyCheckSize);
static_assert(kDirectoryOffset == kDPHeaderOffset + kDPHeaderSize);
static_assert(kDataAreaOffset == kDirectoryOffset + kDirectorySize);
static_assert(kDPReserved + 16 == kDPHeaderSize);
static_assert(kDirTableHeaderOffsets + 4 * kMaxTableCount == kDirectorySize);
static_assert(kTableHeaderIndexCount == kTableHeaderFields + kFieldDescriptorSlots * kFieldDescriptorSize);
static_assert(kTableHeaderReserved == kTableHeaderIndexes + kMaxIndexCount * kIndexDescriptorSize);
static_assert(kTableHeaderReserved + 16 == kTableHeaderSize);
static_assert(kIndexDescLinkTabOffset == kIndexDescKeyFields + kInt32Size * kMaxIndexFields);
static_assert(kRecordChunkSize == kChunkItems + kItemsPerChunk * kRecordItemSize);
static_assert(kIndexChunkSize == kChunkItems + kItemsPerChunk * kLinkItemSize);
static_assert(kTableHeaderAutoIncCounter + 4 == kTableHeaderCounters + kTableHeaderCountersSize);

// ---- Chunk chains: the record table, and the link table of every index ---------------------
// A table of t records reads the first ChunkCount(t) chunks of each chain; record r sits in
// chunk r div 1024. Chunks are appended in chain order, so each begins at or beyond the end
// of the one before it and lies wholly in the data area:
//
//   first --> [chunk 0] --> [chunk 1] --> ... --> [chunk n-1] --> 0
//   3821 <= first | offset(c) + chunk size <= offset(c+1) | offset(n-1) + chunk size <= file size
//
// A chain that turns back, loops or overlaps breaks that order; one that reaches 0 before
// chunk n-1 ends early. The last chunk holds 0, or the offset of a whole chunk under the same
// rule: an append chains its new chunk before the record total counts it, so a crash in
// between leaves one that nothing reads yet.
constexpr int32_t ChunkCount(int32_t recordTotal) {
  return static_cast<int32_t>((int64_t{recordTotal} + kItemsPerChunk - 1) / kItemsPerChunk);
}
// Items of chunk `chunkNo` in use by `recordTotal` records. REQUIRES: chunkNo < ChunkCount.
constexpr int32_t ItemsInChunk(int32_t recordTotal, int32_t chunkNo) {
  const int32_t before = chunkNo * kItemsPerChunk;
  return recordTotal - before < kItemsPerChunk ? recordTotal - before : kItemsPerChunk;
}
// A chunk of `chunkSize` bytes at `offset` lies wholly in the data area.
constexpr bool ChunkInFile(int64_t offset, int32_t chunkSize, int64_t fileSize) {
  return offset >= kDataAreaOffset && offset + chunkSize <= fileSize;
}
// The chunk at `offset` begins at or beyond the end of the chunk before it at `previous`.
constexpr bool ChunkFollows(int64_t offset, int64_t previous, int32_t chunkSize) {
  return offset >= previous + chunkSize;
}

enum class TChainFault { None, OutsideFile, TurnsBack, EndsEarly };
struct TChainBreak {
  TChainFault Fault = TChainFault::None;
  int32_t ChunkNo = 0;   // the chunk that breaks the rule; ChunkCount(t) for one behind the last
  int64_t Offset = 0;    // where the chain puts it
  int64_t Previous = 0;  // where the chunk before it lies
};
// Follows the chain from `first` over the chunks `recordTotal` records need, applying the
// rules above. Calls `visit(chunkNo, offset)` for each chunk that keeps them, in chain order;
// visit returns that chunk's next offset (it may read the chunk's items on the way). Stops at
// the first break and returns it; a sound chain gives Fault None.
TChainBreak WalkChain(int32_t first, int32_t chunkSize, int32_t recordTotal, int64_t fileSize,
                      const std::function<int32_t(int32_t chunkNo, int32_t offset)>& visit);
// The break as a sentence about `chain` (say "record-table chain"), for reports and errors.
std::string ChainBreakText(std::string_view chain, const TChainBreak& broken, int32_t recordTotal);

// ---- Integers ------------------------------------------------------------------------------
int32_t GetInt32(const uint8_t* p);
void PutInt32(uint8_t* p, int32_t value);

// ---- Name rules ----------------------------------------------------------------------------
// The first 32 bytes of `name`, shortened further so no UTF-8 character is split.
std::string CutName(std::string_view name);
// Non-empty and no byte below 32.
bool IsValidName(std::string_view name);
// Names are matched by SameName (engine/process/SameName.h).
// Stores CutName(name) into a 33-byte array, zero-filled after the text.
void PutName(uint8_t* dest, std::string_view name);
// The NUL-terminated text at `source` within `size` bytes; nullopt when no NUL is there.
std::optional<std::string> GetFixedText(const uint8_t* source, int32_t size);

// Raises EDatabaseError "Database file '%s' is damaged: %s" with `detail`.
[[noreturn]] void DamagedFileError(std::string_view fileName, std::string_view detail);

// ---- Signature block and recognition ---------------------------------------------------------
// Fills a 12-byte block with "DavuZI" and the current version.
void EncodeSignature(uint8_t* block);
// Byte-wise comparison as unsigned characters, a prefix before the longer text: <0, 0, >0.
int CompareVersionText(std::string_view a, std::string_view b);
// On success returns. Raises "Database file '%s' is a invalid DavuZI" when the first 7 bytes
// are not "DavuZI" and a NUL, or when the version field carries no NUL.
void CheckSignature(const uint8_t* block, std::string_view fileName);
// Raises "Version 1.00 is not compatible" or "Version of database file is too High";
// versions equal to or below the current one pass. REQUIRES: CheckSignature passed.
void CheckVersion(const uint8_t* block);

// ---- Data-processing header ------------------------------------------------------------------
struct TDPHeader {
  bool CompressBlob = false;
  uint8_t CompressLevel = 0;
  std::string CompressAlgoName;
  bool Encrypt = false;
  uint8_t EncryptMode = 0;
  std::string EncryptAlgoName;
  bool CRC32 = false;
  std::string PasswordDigest;
};
// Writes all 472 bytes; names are cut to 32 bytes and the digest to 128, the filler is
// drawn from 20..122 with a generator seeded from the clock.
void EncodeDPHeader(const TDPHeader& header, uint8_t* block);
// Raises the damaged-file error when a name or the digest has no NUL or the mode is above 4.
TDPHeader DecodeDPHeader(const uint8_t* block, std::string_view fileName);

// ---- Table directory -------------------------------------------------------------------------
struct TTableDirectory {
  int32_t TableCount = 0;
  std::array<int32_t, kMaxTableCount> TableHeaderOffsets{};
};
void EncodeDirectory(const TTableDirectory& directory, uint8_t* block);
// Raises the damaged-file error for a count outside 0..256 or a used entry whose table
// header would not lie wholly inside the data area of a file of `fileSize` bytes.
TTableDirectory DecodeDirectory(const uint8_t* block, int64_t fileSize, std::string_view fileName);

// ---- Table header ----------------------------------------------------------------------------
struct TFieldDescriptor {
  std::string Name;
  uint8_t FieldType = 0;
  int32_t DataSize = 0;
  uint8_t DPMode = 0;
};

struct TIndexDescriptor {
  std::string Name;
  TTDIndexOptions Options;
  std::vector<int32_t> KeyFields;  // field numbers in key order, 1..8 of them
  int32_t LinkTabOffset = 0;
  int32_t Head = 0;
};

struct TTableHeader {
  std::string TableName;
  int32_t RecordTabOffset = 0;
  int32_t RecordTotal = 0;
  int32_t AutoIncCounter = 0;
  int32_t ChangeCount = 0;  // wraps around; only compared for equality
  std::vector<TFieldDescriptor> Fields;
  std::vector<TIndexDescriptor> Indexes;

  // Position of the field named `name` (ASCII case ignored), or -1.
  int FieldIndexOf(std::string_view name) const;
  // Position of the index named `name` (ASCII case ignored), or -1.
  int IndexIndexOf(std::string_view name) const;
};
// Writes all 4821 bytes; names are cut to 32 bytes, unused key entries are -1.
// REQUIRES: at most 95 fields, 8 indexes and 8 key fields per index.
void EncodeTableHeader(const TTableHeader& header, uint8_t* block);
// Raises the damaged-file error for anything a reader could not rely on: names without a
// NUL or invalid, field count outside 1..95, index count above 8, unknown field types,
// declared sizes outside their range, key field numbers outside the fields, and (once a
// record exists) a record total, record-table offset or index head that cannot be right in
// a file of `fileSize` bytes. Link chains are left to their walkers.
TTableHeader DecodeTableHeader(const uint8_t* block, int64_t fileSize, std::string_view fileName);

// ---- Records, links and blobs ----------------------------------------------------------------
struct TRecordTabItem {
  int32_t BlockOffset = 0;
  uint8_t Deleted = 0;
};
struct TIndexTabItem {
  int32_t RecordNo = 0;
  int32_t Next = 0;
};
struct TBlobDescriptor {
  int32_t AreaOffset = 0;
  int32_t StoredLength = 0;
  int32_t AreaLength = 0;
};

TRecordTabItem DecodeRecordTabItem(const uint8_t* item);
void EncodeRecordTabItem(const TRecordTabItem& value, uint8_t* item);
TIndexTabItem DecodeIndexTabItem(const uint8_t* item);
void EncodeIndexTabItem(const TIndexTabItem& value, uint8_t* item);
TBlobDescriptor DecodeBlobDescriptor(const uint8_t* slot);
void EncodeBlobDescriptor(const TBlobDescriptor& value, uint8_t* slot);
// A blob slot never written holds zeros: no area, and an empty value.
constexpr bool BlobNeverSet(const TBlobDescriptor& blob) {
  return blob.AreaOffset == 0 && blob.StoredLength == 0 && blob.AreaLength == 0;
}

// File offset of record r's item in the chunk at `chunkOffset` (chunk r div 1024 of the chain).
constexpr int64_t RecordTabItemOffset(int32_t chunkOffset, int32_t recordNo) {
  return int64_t{chunkOffset} + kChunkItems + int64_t{kRecordItemSize} * (recordNo % kItemsPerChunk);
}
// File offset of record r's link item in the index chunk at `chunkOffset`.
constexpr int64_t IndexTabItemOffset(int32_t chunkOffset, int32_t recordNo) {
  return int64_t{chunkOffset} + kChunkItems + int64_t{kLinkItemSize} * (recordNo % kItemsPerChunk);
}
// Area length of a new blob area for `storedLength` bytes: 1..64 bytes of padding.
constexpr int64_t BlobAreaLength(int64_t storedLength) {
  return storedLength - storedLength % kBlobAreaGranule + kBlobAreaGranule;
}

}  // namespace davuzi
