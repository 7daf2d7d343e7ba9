/*
 * Keeps a journal beside the database file holding, for each recorded range, the bytes it had
 * before an operation. It also stores the file sizes before and after and a hash of the expected
 * after-state. EncodeJournal and DecodeJournal turn a TJournalContent into a 52-byte header
 * followed by records of offset, length and before-bytes, each part protected by its own hash. A
 * decoded journal can be matched to its database with JournalFits, tested with OperationLanded,
 * and undone with RollBack, which rewrites the before-bytes and truncates. Invalidate zeroes the
 * header so the next ReadHot finds no journal.
 */
#include "engine/storage/Journal.h"

#include <algorithm>
#include <cstring>

#include "engine/process/DatabaseError.h"

namespace davuzi {

namespace {

constexpr char kMagic[8] = {'D', 'Z', 'J', 'R', 'N', 'L', '1', '\0'};
// The header is laid out as magic, size before, size after, record count, records length, records
// hash, after hash, database id, flags, and finally the header hash over the first 48 bytes.
constexpr int64_t kHeaderSize = 52;
constexpr int64_t kHeaderSizeBefore = 8;
// A worked layout: two records of 10 and 0 bytes give a records length of 12+10+12 = 34 and an
// image of 86 bytes.
constexpr int64_t kHeaderSizeAfter = 16;
constexpr int64_t kHeaderRecordCount = 24;
constexpr int64_t kHeaderRecordsLength = 28;
constexpr int64_t kHeaderRecordsCrc = 32;
constexpr int64_t kHeaderAfterCrc = 36;
constexpr int64_t kHeaderDatabaseId = 40;
constexpr int64_t kHeaderFlags = 44;
constexpr int64_t kHeaderCrc = 48;
constexpr uint32_t kFlagAfterCoversAppend = 1;
constexpr int64_t kRecordHead = 12;  // offset (8) | length (4)
// Reads of the after-image go in pieces of this size, so a large append needs no large buffer.
constexpr int64_t kAfterPiece = 64 * 1024;

// Chained over pieces: the result of one piece seeds the next.
uint32_t Crc(uint32_t seed, const uint8_t* data, int64_t length) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  // The seed and the length both feed the start value, so splitting the same bytes into different
  // pieces gives a different result. Changing kAfterPiece therefore changes every after-image
  // value.
  uint64_t h = (uint64_t{seed} << 32 | static_cast<uint64_t>(length)) * kMultiplier;
  auto mix = [&](uint64_t word) {
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  };
  for (; length >= 8; data += 8, length -= 8) {
    uint64_t word;
    std::memcpy(&word, data, 8);
    mix(word);
  }
  // The 0 to 7 tail bytes are packed little-endian, and a final mix always runs, even when the
  // tail is empty.
  uint64_t last = 0;
  for (int64_t i = 0; i < length; ++i) last |= uint64_t{data[i]} << (8 * i);
  mix(last ^ 0xFF);
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

// Every stored integer is little-endian: Put32 of 0x01020304 writes 04 03 02 01.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

// The hash covers each record's range as it now reads, in record order. When AfterCoversAppend is
// set, it also covers the grown part from SizeBefore to SizeAfter. Any short read returns false.
bool AfterCrc(const TJournalContent& content, const TAfterReader& read, uint32_t& crc) {
  crc = 0;
  std::vector<uint8_t> piece;
  auto add = [&](int64_t offset, int64_t length) {
    while (length > 0) {
      const int64_t take = std::min(length, kAfterPiece);
      piece.resize(static_cast<size_t>(take));
      if (!read(offset, piece.data(), take)) return false;
      crc = Crc(crc, piece.data(), take);
      offset += take;
      length -= take;
    }
    return true;
  };
  for (const TJournalRecord& record : content.Records)
    if (!add(record.Offset, record.Length)) return false;
  return !content.AfterCoversAppend || add(content.SizeBefore, content.SizeAfter - content.SizeBefore);
}

// The operation counts as landed only when the file has at least SizeAfter bytes and its current
// bytes hash to the stored AfterCrc.
bool OperationLanded(TDavuZIFile& file, const TJournalContent& content) {
  if (file.Size() < content.SizeAfter) return false;
  uint32_t crc = 0;
  const bool read = AfterCrc(content, [&](int64_t offset, uint8_t* buffer, int64_t length) {
    return file.ReadAt(offset, buffer, length) == length;
  }, crc);
  return read && crc == content.AfterCrc;
}

// The record area is filled first because its hash goes into the header. The header hash is
// computed last, over all header fields written before it.
void EncodeJournal(const TJournalContent& content, std::vector<uint8_t>& image) {
  int64_t recordsLength = 0;
  for (const TJournalRecord& record : content.Records) recordsLength += kRecordHead + record.Length;
  image.assign(static_cast<size_t>(kHeaderSize + recordsLength), 0);
  uint8_t* at = image.data() + kHeaderSize;
  for (const TJournalRecord& record : content.Records) {
    Put64(at, static_cast<uint64_t>(record.Offset));
    Put32(at + 8, static_cast<uint32_t>(record.Length));
    if (record.Length > 0) std::memcpy(at + kRecordHead, content.BeforeOf(record), static_cast<size_t>(record.Length));
    at += kRecordHead + record.Length;
  }
  std::memcpy(image.data(), kMagic, sizeof kMagic);
  Put64(image.data() + kHeaderSizeBefore, static_cast<uint64_t>(content.SizeBefore));
  Put64(image.data() + kHeaderSizeAfter, static_cast<uint64_t>(content.SizeAfter));
  Put32(image.data() + kHeaderRecordCount, static_cast<uint32_t>(content.Records.size()));
  Put32(image.data() + kHeaderRecordsLength, static_cast<uint32_t>(recordsLength));
  Put32(image.data() + kHeaderRecordsCrc, Crc(0, image.data() + kHeaderSize, recordsLength));
  Put32(image.data() + kHeaderAfterCrc, content.AfterCrc);
  Put32(image.data() + kHeaderDatabaseId, content.DatabaseId);
  Put32(image.data() + kHeaderFlags, content.AfterCoversAppend ? kFlagAfterCoversAppend : 0);
  Put32(image.data() + kHeaderCrc, Crc(0, image.data(), kHeaderCrc));
}

bool DecodeJournal(const std::vector<uint8_t>& image, TJournalContent& content) {
  const auto size = static_cast<int64_t>(image.size());
  if (size < kHeaderSize || std::memcmp(image.data(), kMagic, sizeof kMagic) != 0) return false;
  // A zeroed header, as Invalidate leaves it, already fails the magic test above.
  if (Get32(image.data() + kHeaderCrc) != Crc(0, image.data(), kHeaderCrc)) return false;
  const int64_t recordsLength = Get32(image.data() + kHeaderRecordsLength);
  // Bytes after the records area are ignored, so leftovers from a longer earlier journal do no
  // harm.
  if (recordsLength > size - kHeaderSize) return false;
  if (Get32(image.data() + kHeaderRecordsCrc) != Crc(0, image.data() + kHeaderSize, recordsLength)) return false;
  content = {};
  content.SizeBefore = static_cast<int64_t>(Get64(image.data() + kHeaderSizeBefore));
  content.SizeAfter = static_cast<int64_t>(Get64(image.data() + kHeaderSizeAfter));
  content.AfterCrc = Get32(image.data() + kHeaderAfterCrc);
  content.DatabaseId = Get32(image.data() + kHeaderDatabaseId);
  content.AfterCoversAppend = (Get32(image.data() + kHeaderFlags) & kFlagAfterCoversAppend) != 0;
  if (content.SizeBefore < 0 || content.SizeAfter < content.SizeBefore) return false;
  const uint32_t count = Get32(image.data() + kHeaderRecordCount);
  const uint8_t* at = image.data() + kHeaderSize;
  const uint8_t* end = at + recordsLength;
  for (uint32_t i = 0; i < count; ++i) {
    if (end - at < kRecordHead) return false;
    const auto offset = static_cast<int64_t>(Get64(at));
    const int64_t length = Get32(at + 8);
    at += kRecordHead;
    // Every record lies within the file as it was before the operation.
    if (length > end - at || offset < 0 || offset + length > content.SizeBefore) return false;
    if (length > 0) std::memcpy(content.AddRecord(offset, length), at, static_cast<size_t>(length));
    at += length;
  }
  // The declared count must use up exactly the declared records length; any mismatch either way
  // refuses the journal.
  return at == end;
}

TJournal::TJournal(TEnv* env, std::string databaseFileName)
    : env_(env), fileName_(std::move(databaseFileName) + "-journal") {}

bool TJournal::OpenFile(bool create) {
  // Once the file is opened it is kept and reused; a failed open leaves file_ null, so a later
  // call tries again.
  if (!file_) file_ = env_->OpenSideFile(fileName_, create);
  return file_ != nullptr;
}

bool TJournal::ReadHot(TJournalContent& content) {
  if (!OpenFile(false)) return false;
  uint8_t header[kHeaderSize];
  if (file_->ReadAt(0, header, kHeaderSize) != kHeaderSize) return false;
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return false;
  // The records length is read from the unverified header to size the second read; DecodeJournal
  // then checks both hashes.
  const int64_t length = kHeaderSize + int64_t{Get32(header + kHeaderRecordsLength)};
  std::vector<uint8_t> image(static_cast<size_t>(length));
  if (file_->ReadAt(0, image.data(), length) != length) return false;
  return DecodeJournal(image, content);
}

void TJournal::Write(const TJournalContent& content, bool sync) {
  if (!OpenFile(true)) DatabaseErrorFmt("Cannot open the journal '%s'", {fileName_});
  EncodeJournal(content, image_);
  // The image is written from offset 0 without truncating, so older trailing bytes may remain; the
  // records length in the header tells readers where to stop.
  file_->WriteAt(0, image_.data(), static_cast<int64_t>(image_.size()));
  if (sync) file_->Sync();
}

void TJournal::Invalidate(bool sync) {
  if (!OpenFile(false)) return;
  const uint8_t zeros[kHeaderSize] = {};
  file_->WriteAt(0, zeros, kHeaderSize);
  if (sync) file_->Sync();
}

// The id is the hash of the block passed in, so a journal only fits a database whose block hashes
// the same.
uint32_t DatabaseIdOf(const uint8_t* dpHeaderBlock, int64_t length) { return Crc(0, dpHeaderBlock, length); }

bool JournalFits(TDavuZIFile& database, const TJournalContent& content, uint32_t databaseId) {
  // An interrupted operation never leaves the file shorter than it found it.
  return content.DatabaseId == databaseId && database.Size() >= content.SizeBefore;
}

void RollBack(TDavuZIFile& database, const TJournalContent& content, bool sync) {
  for (const TJournalRecord& record : content.Records)
    if (record.Length > 0) database.WriteAt(record.Offset, content.BeforeOf(record), record.Length);
  // Writing the before-bytes back comes first, and only then is the file cut to SizeBefore, which
  // removes whatever the operation appended.
  if (database.Size() > content.SizeBefore) database.Truncate(content.SizeBefore);
  if (sync) database.Sync();
}

}  // namespace davuzi
