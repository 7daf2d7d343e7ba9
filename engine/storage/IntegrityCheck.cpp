/*
 * Checks a database file table by table without stopping at the first fault. CheckIntegrity reads
 * the directory and decodes each table header, then runs one TTableChecker per table. The checker
 * works in a fixed order: definitions, then the record-table chain, then live record blocks, then
 * each index order. The later steps read the per-record states and block offsets that the
 * record-table step fills in. Every problem goes through a TProblemSink with a per-table budget;
 * using up the budget throws TProblemLimitReached, which ends only that table's check. A shared
 * flag records skipped encrypted values so the report can carry a note.
 */
#include "engine/storage/IntegrityCheck.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "engine/process/DatabaseError.h"
#include "engine/process/Stream.h"
#include "engine/storage/FieldType.h"
#include "engine/storage/ValueCompare.h"

namespace davuzi {

namespace {

std::string Num(int64_t value) { return std::to_string(value); }

// Raised once a table has used up its problem budget; ends that table's check.
struct TProblemLimitReached {};

// Collects the problems of one table (or of the file as a whole) up to the budget.
class TProblemSink {
 public:
  // The limit is clamped to at least 1, so a budget of 0 or a negative one still lists one
  // problem. Every sink appends to the same report vector, each tagging its entries with its own
  // table label.
  TProblemSink(std::vector<TIntegrityProblem>& problems, std::string table, int32_t limit)
      : problems_(problems), table_(std::move(table)), limit_(std::max(1, limit)) {}

  // Only problems added after this call carry the new label; earlier entries keep the "#i" label
  // they were given.
  void SetTable(std::string table) { table_ = std::move(table); }

  // Adds a problem; past the budget adds the closing note once instead and raises
  // TProblemLimitReached.
  void Add(int32_t recordNo, std::string message) {
    // With a limit of 2, the first two calls are listed and count_ reaches 2. The third call finds
    // count_ == limit_, pushes the closing note, moves count_ to 3 and throws. Every later call
    // finds count_ > limit_ and throws without pushing, so the note appears once.
    if (count_ >= limit_) {
      if (count_++ == limit_)
        problems_.push_back({table_, -1,
                             FormatText("more than %d problems; the rest are not listed", {Num(limit_)})});
      throw TProblemLimitReached{};
    }
    ++count_;
    problems_.push_back({table_, recordNo, std::move(message)});
  }

 private:
  std::vector<TIntegrityProblem>& problems_;
  std::string table_;
  int32_t limit_;
  int32_t count_ = 0;
};

// True when `length` bytes at `offset` lie in the data area of a file of `fileSize` bytes.
bool InDataArea(int64_t offset, int64_t length, int64_t fileSize) {
  // The sum is taken in int64_t, so two int32 inputs cannot overflow. Anything starting before
  // kDataAreaOffset counts as outside, because that part of the file is the fixed header.
  return offset >= kDataAreaOffset && length >= 0 && offset + length <= fileSize;
}

// Encrypted means the value was skipped because no password was given; it is not counted as
// damage.
enum class TDecode { Ok, Encrypted, Broken };

// What the walk over the record table learnt about each record number.
enum TRecordState : uint8_t {
  rsUnreached,  // its chunk is not reachable through the chain
  rsDeleted,
  rsLive,
  rsLiveBroken,  // live, but its block lies outside the file
};

class TTableChecker {
 public:
  // Slots are laid out back to back in field order. For slot sizes 4, 21 and 8, the offsets are 0,
  // 4 and 25, and recordSize_ becomes 33.
  TTableChecker(TDavuZIFileIO& fileIO, const TTableHeader& header, int64_t fileSize,
                const TIntegrityOptions& options, TProblemSink& sink, bool& encryptedSkipped)
      : fileIO_(fileIO), header_(header), fileSize_(fileSize), options_(options), sink_(sink),
        encryptedSkipped_(encryptedSkipped) {
    for (const TFieldDescriptor& field : header_.Fields) {
      slotOffsets_.push_back(recordSize_);
      // The decoder accepted only creatable types, each of which has a slot size.
      recordSize_ += SlotSize(field.FieldType, field.DataSize);
    }
  }

  // The order is required: CheckRecords and CheckIndex index states_ and blockOffsets_, which only
  // LoadRecordTable fills.
  void Run() {
    CheckDefinitions();
    LoadRecordTable();
    CheckRecords();
    for (size_t k = 0; k < header_.Indexes.size(); ++k) CheckIndex(header_.Indexes[k]);
  }

 private:
  const TFieldDescriptor& Field(int fieldNo) const { return header_.Fields[fieldNo]; }
  // A field is treated as encrypted or compressed only when the database header turns that on and
  // the field's DPMode is 0.
  bool Encrypted(int fieldNo) const { return fileIO_.DPHeader().Encrypt && Field(fieldNo).DPMode == 0; }
  bool Compressed(int fieldNo) const { return fileIO_.DPHeader().CompressBlob && Field(fieldNo).DPMode == 0; }

  // ---- Definitions: what the header decoder does not already refuse ----
  void CheckDefinitions() {
    // Each name is compared with every earlier one, so a name used three times yields three
    // reports: the second use once, the third use twice.
    const auto& fields = header_.Fields;
    int autoIncFields = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      const TFieldDescriptor& field = fields[i];
      for (size_t j = 0; j < i; ++j)
        if (SameName(fields[j].Name, field.Name))
          sink_.Add(-1, FormatText("field name '%s' is used twice", {field.Name}));
      // The pre-increment comparison with 2 makes the problem fire once, however many
      // auto-increment fields follow.
      if (field.FieldType == ftAutoInc && ++autoIncFields == 2)
        sink_.Add(-1, "more than one auto-increment field");
      if (!IsStringType(field.FieldType) && field.DataSize != 0)
        sink_.Add(-1, FormatText("field '%s' has the declared size %d; only text fields have one",
                                 {field.Name, Num(field.DataSize)}));
    }
    const auto& indexes = header_.Indexes;
    int primaries = 0;
    for (size_t i = 0; i < indexes.size(); ++i) {
      const TIndexDescriptor& index = indexes[i];
      for (size_t j = 0; j < i; ++j)
        if (SameName(indexes[j].Name, index.Name))
          sink_.Add(-1, FormatText("index name '%s' is used twice", {index.Name}));
      if (index.Options.Contains(tiPrimary) && ++primaries == 2)
        sink_.Add(-1, "more than one primary index");
      // Any bit outside kIndexOptionBits is one this code does not know.
      if ((index.Options.Bits() & ~kIndexOptionBits) != 0)
        sink_.Add(-1, FormatText("index '%s' has unknown option bits %d", {index.Name, Num(index.Options.Bits())}));
      for (size_t a = 0; a < index.KeyFields.size(); ++a)
        for (size_t b = 0; b < a; ++b)
          if (index.KeyFields[a] == index.KeyFields[b])
            sink_.Add(-1, FormatText("index '%s' names the key field '%s' twice",
                                     {index.Name, Field(index.KeyFields[a]).Name}));
    }
    if (header_.RecordTotal == 0 && header_.RecordTabOffset != 0)
      sink_.Add(-1, FormatText("the record-table offset is %d although no record was ever appended",
                               {Num(header_.RecordTabOffset)}));
  }

  // ---- Chains ----
  // Follows a chain by the rules the loader applies, reporting the break where it refuses;
  // returns the offsets of the chunks reached before it.
  std::vector<int32_t> FollowChain(int32_t first, int32_t chunkSize, const std::string& what) {
    // The callback collects each chunk's offset and hands back the next link read from that
    // chunk's kChunkNext field for WalkChain to follow. The chunks reached before a break are
    // still returned, so the checks that follow can use the part of the chain that is intact.
    std::vector<int32_t> chunks;
    const TChainBreak broken = WalkChain(first, chunkSize, header_.RecordTotal, fileSize_,
                                         [&](int32_t, int32_t offset) {
      chunks.push_back(offset);
      uint8_t next[sizeof(int32_t)];
      fileIO_.ReadBuffer(int64_t{offset} + kChunkNext, next, sizeof next);
      return GetInt32(next);
    });
    if (broken.Fault != TChainFault::None) sink_.Add(-1, ChainBreakText(what, broken, header_.RecordTotal));
    return chunks;
  }

  // Reads the items of the records covered by `chunks`, `itemSize` bytes each.
  std::vector<uint8_t> ReadItems(const std::vector<int32_t>& chunks, int32_t itemSize) {
    // Only records that fit in the reached chunks are read, and the last chunk may be partly used.
    // If a chunk held 100 items and RecordTotal were 150, two chunks would give covered = 150,
    // with 50 items from the second chunk. A single reached chunk would give 100.
    const int64_t covered = std::min<int64_t>(header_.RecordTotal, int64_t{kItemsPerChunk} * chunks.size());
    std::vector<uint8_t> items(static_cast<size_t>(covered * itemSize));
    for (size_t chunkNo = 0; chunkNo < chunks.size(); ++chunkNo) {
      const int64_t first = int64_t{kItemsPerChunk} * chunkNo;
      const int64_t count = std::min<int64_t>(kItemsPerChunk, covered - first);
      fileIO_.ReadBuffer(int64_t{chunks[chunkNo]} + kChunkItems, items.data() + first * itemSize, count * itemSize);
    }
    return items;
  }

  // ---- Record table and records ----
  void LoadRecordTable() {
    // Records beyond the reachable chunks keep rsUnreached, so the later steps neither read nor
    // index them.
    states_.assign(static_cast<size_t>(header_.RecordTotal), rsUnreached);
    if (header_.RecordTotal == 0) return;
    std::vector<uint8_t> items = ReadItems(FollowChain(header_.RecordTabOffset, kRecordChunkSize, "record-table chain"),
                                           kRecordItemSize);
    const int32_t covered = static_cast<int32_t>(items.size() / kRecordItemSize);
    // blockOffsets_ is sized to the covered records only; callers look at a record's state before
    // using its offset.
    blockOffsets_.resize(covered);
    for (int32_t recordNo = 0; recordNo < covered; ++recordNo) {
      const TRecordTabItem item = DecodeRecordTabItem(items.data() + int64_t{recordNo} * kRecordItemSize);
      blockOffsets_[recordNo] = item.BlockOffset;
      if (item.Deleted > 1)
        sink_.Add(recordNo, FormatText("deleted flag is %d, neither 0 nor 1", {Num(item.Deleted)}));
      // Readers take any non-zero flag as deleted.
      if (item.Deleted != 0) {
        states_[recordNo] = rsDeleted;
      } else if (!InDataArea(item.BlockOffset, recordSize_, fileSize_)) {
        sink_.Add(recordNo, FormatText("record block at offset %d (%d bytes) lies outside the file",
                                       {Num(item.BlockOffset), Num(recordSize_)}));
        states_[recordNo] = rsLiveBroken;
      } else {
        states_[recordNo] = rsLive;
      }
    }
  }

  // Callers only pass records in state rsLive, whose block was checked to fit in the file.
  std::vector<uint8_t> ReadBlock(int32_t recordNo) {
    std::vector<uint8_t> block(static_cast<size_t>(recordSize_));
    fileIO_.ReadBuffer(blockOffsets_[recordNo], block.data(), recordSize_);
    return block;
  }

  // The value of one field as the table layer would hand it on: a text without its NUL,
  // a blob's decoded data, any other slot decoded. Broken leaves the reason in `failure`.
  TDecode DecodeField(const uint8_t* block, int fieldNo, std::vector<uint8_t>& value, std::string& failure) {
    // Blobs branch off before the encryption test so that their descriptor and area location are
    // checked even when the data cannot be decoded.
    const TFieldDescriptor& field = Field(fieldNo);
    const uint8_t* slot = block + slotOffsets_[fieldNo];
    if (IsBlobType(field.FieldType)) return DecodeBlob(slot, fieldNo, value, failure);
    if (Encrypted(fieldNo) && !options_.DecodeEncrypted) return TDecode::Encrypted;
    const int32_t slotSize = SlotSize(field.FieldType, field.DataSize);
    // value is reused across calls. It is resized to the slot size, and for text it is then cut at
    // the first NUL, so a 21-byte slot holding "abc" followed by NUL yields 3 bytes.
    value.resize(static_cast<size_t>(slotSize));
    try {
      fileIO_.DecodeDataBuffer(slot, value.data(), Encrypted(fieldNo), slotSize);
    } catch (const std::exception& error) {
      failure = FormatText("value of field '%s' cannot be decoded: %s", {field.Name, error.what()});
      return TDecode::Broken;
    }
    if (IsStringType(field.FieldType)) {
      auto nul = std::find(value.begin(), value.end(), uint8_t{0});
      if (nul == value.end()) {
        failure = FormatText("text of field '%s' has no NUL within its %d bytes", {field.Name, Num(slotSize)});
        return TDecode::Broken;
      }
      value.erase(nul, value.end());
    }
    return TDecode::Ok;
  }

  TDecode DecodeBlob(const uint8_t* slot, int fieldNo, std::vector<uint8_t>& value, std::string& failure) {
    const std::string& name = Field(fieldNo).Name;
    value.clear();
    const TBlobDescriptor blob = DecodeBlobDescriptor(slot);
    // A blob that was never set decodes to an empty value and is not a problem.
    if (BlobNeverSet(blob)) return TDecode::Ok;
    // The area must be a whole number of kBlobAreaGranule units and strictly longer than the
    // stored data, so equal lengths are refused.
    if (blob.StoredLength < 0 || blob.AreaLength % kBlobAreaGranule != 0 || blob.AreaLength <= blob.StoredLength) {
      failure = FormatText("blob of field '%s': area length %d is not a multiple of 64 above the stored length %d",
                           {name, Num(blob.AreaLength), Num(blob.StoredLength)});
      return TDecode::Broken;
    }
    if (!InDataArea(blob.AreaOffset, blob.AreaLength, fileSize_)) {
      failure = FormatText("blob area of field '%s' at offset %d (%d bytes) lies outside the file",
                           {name, Num(blob.AreaOffset), Num(blob.AreaLength)});
      return TDecode::Broken;
    }
    // The area's location was checked above, so a misplaced blob is reported even without a
    // password.
    if (Encrypted(fieldNo) && !options_.DecodeEncrypted) return TDecode::Encrypted;
    std::vector<uint8_t> stored(static_cast<size_t>(blob.StoredLength));
    // Only the StoredLength bytes are read; the rest of the area is never looked at.
    fileIO_.ReadBuffer(blob.AreaOffset, stored.data(), blob.StoredLength);
    TMemoryStream source(std::move(stored));
    TMemoryStream decoded;
    try {
      // Compression and encryption are undone according to the field's flags. Any exception
      // becomes Broken, with its message kept as the reason.
      fileIO_.DecodeDataStream(&source, &decoded, Compressed(fieldNo), Encrypted(fieldNo));
    } catch (const std::exception& error) {
      failure = FormatText("blob data of field '%s' cannot be decoded: %s", {name, error.what()});
      return TDecode::Broken;
    }
    value = decoded.Bytes();
    return TDecode::Ok;
  }

  // Deleted records are left alone: no reader looks at their blocks again, and a value
  // they hold can never clash with one given out later.
  void CheckRecords() {
    // Both buffers are reused across all fields and records; each call resets value, and failure
    // is read only on Broken.
    std::vector<uint8_t> value;
    std::string failure;
    for (int32_t recordNo = 0; recordNo < static_cast<int32_t>(states_.size()); ++recordNo) {
      // rsLiveBroken records are skipped because their block lies outside the file and
      // LoadRecordTable already reported them.
      if (states_[recordNo] != rsLive) continue;
      const std::vector<uint8_t> block = ReadBlock(recordNo);
      for (int fieldNo = 0; fieldNo < static_cast<int>(header_.Fields.size()); ++fieldNo) {
        switch (DecodeField(block.data(), fieldNo, value, failure)) {
          case TDecode::Broken: sink_.Add(recordNo, failure); break;
          // This flag belongs to CheckIntegrity and turns into a single note in the report.
          case TDecode::Encrypted: encryptedSkipped_ = true; break;
          case TDecode::Ok:
            if (Field(fieldNo).FieldType == ftAutoInc) CheckAutoInc(recordNo, fieldNo, value);
            break;
        }
      }
    }
  }

  // The stored value may equal the counter but not exceed it: with a counter of 10, a record
  // holding 12 is reported and one holding 10 is not.
  void CheckAutoInc(int32_t recordNo, int fieldNo, const std::vector<uint8_t>& value) {
    const int64_t stored = ReadIntegerValue(ftAutoInc, value.data());
    if (stored > header_.AutoIncCounter)
      sink_.Add(recordNo, FormatText("value %d of auto-increment field '%s' is above the table's counter %d",
                                     {Num(stored), Field(fieldNo).Name, Num(header_.AutoIncCounter)}));
  }

  // ---- Indexes ----
  using TKey = std::vector<std::vector<uint8_t>>;

  // The record's key values, or nullopt when one of them cannot be read.
  std::optional<TKey> ReadKey(const TIndexDescriptor& index, int32_t recordNo) {
    // rsLiveBroken also gives nullopt here, because its block cannot be read.
    if (states_[recordNo] != rsLive) return std::nullopt;
    const std::vector<uint8_t> block = ReadBlock(recordNo);
    TKey key(index.KeyFields.size());
    std::string failure;
    for (size_t i = 0; i < index.KeyFields.size(); ++i)
      if (DecodeField(block.data(), index.KeyFields[i], key[i], failure) != TDecode::Ok) return std::nullopt;
    return key;
  }

  // How the index orders `later` against `earlier`: <0, 0, >0; nullopt when a value is
  // unordered (NaN), which no position in the order could satisfy.
  std::optional<int> CompareKeys(const TIndexDescriptor& index, const TKey& later, const TKey& earlier) {
    // Key fields are compared in index order, and the first one that differs decides. A later
    // (1,5) against an earlier (1,3) gives +1; under tiDescending that becomes -1, which is out of
    // order.
    const bool caseInsensitive = index.Options.Contains(tiCaseInsensitive);
    for (size_t i = 0; i < index.KeyFields.size(); ++i) {
      const int type = Field(index.KeyFields[i]).FieldType;
      const TCompareResult result = CompareValues({type, later[i].data(), later[i].size()},
                                                  {type, earlier[i].data(), earlier[i].size()}, caseInsensitive);
      if (result == crUnordered) return std::nullopt;
      if (result != crEqual) {
        const int order = result == crLess ? -1 : 1;
        return index.Options.Contains(tiDescending) ? -order : order;
      }
    }
    return 0;
  }

  void CheckIndex(const TIndexDescriptor& index) {
    if (header_.RecordTotal == 0) return;
    // Without a link table none of the order can be walked, so the rest of the index check is
    // skipped.
    if (index.LinkTabOffset == 0) {
      sink_.Add(-1, FormatText("index '%s' has no link table although the table has %d records",
                               {index.Name, Num(header_.RecordTotal)}));
      return;
    }
    const std::vector<uint8_t> items =
        ReadItems(FollowChain(index.LinkTabOffset, kIndexChunkSize, FormatText("link table of index '%s'", {index.Name})),
                  kLinkItemSize);
    const int32_t covered = static_cast<int32_t>(items.size() / kLinkItemSize);
    std::vector<TIndexTabItem> links(covered);
    for (int32_t recordNo = 0; recordNo < covered; ++recordNo) {
      links[recordNo] = DecodeIndexTabItem(items.data() + int64_t{recordNo} * kLinkItemSize);
      // A link item's RecordNo must match its own position in the link table.
      if (links[recordNo].RecordNo != recordNo)
        sink_.Add(recordNo, FormatText("link item in index '%s' names record %d instead of its own number",
                                       {index.Name, Num(links[recordNo].RecordNo)}));
    }

    const bool unique = index.Options.Contains(tiPrimary) || index.Options.Contains(tiUnique);
    std::vector<uint8_t> reached(states_.size(), 0);
    std::optional<TKey> previousKey;
    int32_t previous = -1;
    bool walkBroken = false;
    // The order starts at index.Head and follows links[].Next until it reaches -1.
    int32_t current = index.Head;
    // Every record is reached at most once, so the walk ends within the record total.
    for (int32_t steps = 0; current != -1; ++steps) {
      if (current < 0 || current >= header_.RecordTotal) {
        sink_.Add(previous, FormatText("order of index '%s' reaches record %d, outside the %d records",
                                       {index.Name, Num(current), Num(header_.RecordTotal)}));
        walkBroken = true;
        break;
      }
      if (reached[current]) {
        sink_.Add(previous, FormatText("order of index '%s' returns to record %d (the chain loops)",
                                       {index.Name, Num(current)}));
        walkBroken = true;
        break;
      }
      reached[current] = 1;
      if (current >= covered || steps >= header_.RecordTotal) {
        // Its link item lies beyond the reachable chunks; the chain break is already reported.
        walkBroken = true;
        break;
      }
      // Deleted and unreached records in the order are marked reached and passed over. previous
      // and previousKey stay on the last live record, so order and uniqueness are checked between
      // neighbouring live records.
      if (states_[current] == rsLive || states_[current] == rsLiveBroken) {
        std::optional<TKey> key = ReadKey(index, current);
        if (key && previousKey) {
          std::optional<int> order = CompareKeys(index, *key, *previousKey);
          // A nullopt order, from a NaN, is not reported, since no position could satisfy it.
          if (order && *order < 0)
            sink_.Add(current, FormatText("index '%s' is out of order: record %d comes before record %d",
                                          {index.Name, Num(previous), Num(current)}));
          else if (order && *order == 0 && unique)
            sink_.Add(current, FormatText("duplicate key in unique index '%s': records %d and %d",
                                          {index.Name, Num(previous), Num(current)}));
        }
        // When this record's key is unreadable, previousKey becomes nullopt. The next record is
        // then not compared either: with A, B unreadable and C, neither A–B nor B–C is checked.
        previousKey = std::move(key);
        previous = current;
      }
      current = links[current].Next;
    }

    // Only live records, broken ones included, must appear in every index; deleted and unreached
    // records are not counted.
    int32_t missing = 0;
    for (int32_t recordNo = 0; recordNo < static_cast<int32_t>(states_.size()); ++recordNo) {
      const bool live = states_[recordNo] == rsLive || states_[recordNo] == rsLiveBroken;
      if (!live || reached[recordNo]) continue;
      ++missing;
      if (!walkBroken) sink_.Add(recordNo, FormatText("record is missing from index '%s'", {index.Name}));
    }
    // After a broken walk one line says it; listing every record cut off would bury the cause.
    if (walkBroken && missing > 0)
      sink_.Add(-1, FormatText("%d live records are missing from the broken order of index '%s'",
                               {Num(missing), index.Name}));
  }

  // These references point at objects owned by the CheckIntegrity call, so a checker must not
  // outlive that call. sink_ and encryptedSkipped_ are shared with it.
  TDavuZIFileIO& fileIO_;
  const TTableHeader& header_;
  int64_t fileSize_;
  const TIntegrityOptions& options_;
  TProblemSink& sink_;
  bool& encryptedSkipped_;
  std::vector<int32_t> slotOffsets_;
  int32_t recordSize_ = 0;
  std::vector<TRecordState> states_;   // one per record number below the record total
  std::vector<int32_t> blockOffsets_;  // one per record reached through the record table
};

}  // namespace

// Problems concerning the file as a whole go to fileSink under the "" label, while each table has
// its own sink and budget. A TProblemLimitReached from fileSink outside the table loop ends the
// whole check; the note about encrypted values is still added.
TIntegrityReport CheckIntegrity(TDavuZIFileIO& fileIO, const TIntegrityOptions& options) {
  TIntegrityReport report;
  TProblemSink fileSink(report.Problems, "", options.MaxProblemsPerTable);
  const int64_t fileSize = fileIO.FileSize();
  bool encryptedSkipped = false;
  try {
    // A file shorter than the fixed header has no directory to read, so the check ends here.
    if (fileSize < kDataAreaOffset) {
      fileSink.Add(-1, FormatText("the file has %d bytes, fewer than its fixed header", {Num(fileSize)}));
      return report;
    }
    uint8_t directory[kDirectorySize];
    fileIO.ReadBuffer(kDirectoryOffset, directory, kDirectorySize);
    const int32_t tableCount = GetInt32(directory + kDirTableCount);
    // An impossible table count makes every directory entry suspect, so no table is checked.
    if (tableCount < 0 || tableCount > kMaxTableCount) {
      fileSink.Add(-1, FormatText("table count %d is outside 0..256", {Num(tableCount)}));
      return report;
    }

    // Decoder messages begin with this prefix when they describe damage; stripping it avoids
    // naming the file in every problem.
    const std::string damagedPrefix = FormatText("Database file '%s' is damaged: ", {fileIO.FileName()});
    std::vector<std::string> tableNames;
    std::vector<uint8_t> block(kTableHeaderSize);
    for (int tableNo = 0; tableNo < tableCount; ++tableNo) {
      const int32_t headerOffset = GetInt32(directory + DirEntryOffset(tableNo));
      // The label "#tableNo" stays in place until a valid name is read.
      TProblemSink sink(report.Problems, "#" + Num(tableNo), options.MaxProblemsPerTable);
      try {
        // A continue inside the try still moves on to the next table.
        if (!InDataArea(headerOffset, kTableHeaderSize, fileSize)) {
          sink.Add(-1, FormatText("table header at offset %d lies outside the file", {Num(headerOffset)}));
          continue;
        }
        fileIO.ReadBuffer(headerOffset, block.data(), kTableHeaderSize);
        // The name is taken from the raw header before decoding, so a table whose header then
        // fails to decode is still reported under its name when that name is valid.
        if (auto name = GetFixedText(block.data() + kTableHeaderName, kNameSize); name && IsValidName(*name))
          sink.SetTable(*name);
        TTableHeader header;
        try {
          // Only EDatabaseError is caught here; any other exception leaves CheckIntegrity.
          header = DecodeTableHeader(block.data(), fileSize, fileIO.FileName());
        } catch (const EDatabaseError& error) {
          // The report already names the file; keep only what is wrong.
          std::string message = error.what();
          if (message.starts_with(damagedPrefix)) message.erase(0, damagedPrefix.size());
          sink.Add(-1, std::move(message));
          continue;
        }
        // Names are compared only with tables whose header decoded. If fileSink's budget is used
        // up here, the throw is caught by the per-table handler, so only this table's check ends.
        for (const std::string& earlier : tableNames)
          if (SameName(earlier, header.TableName))
            fileSink.Add(-1, FormatText("table name '%s' is used twice", {header.TableName}));
        tableNames.push_back(header.TableName);
        TTableChecker(fileIO, header, fileSize, options, sink, encryptedSkipped).Run();
      } catch (const TProblemLimitReached&) {
      }
    }
  } catch (const TProblemLimitReached&) {
  }
  if (encryptedSkipped)
    report.Notes.push_back("encrypted values were not decoded: no password was given");
  return report;
}

}  // namespace davuzi
