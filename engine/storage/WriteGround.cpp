/*
 * Checks that each table's structures lie inside the file and raises a damaged-file error at the
 * first fault. The structures checked are the record-table chain, the index link-table chains, the
 * blocks of live records, and the blob areas of the live record at the highest offset.
 * VerifyWriteGround reads the directory and runs VerifyTable for each table. It then marks the
 * current file size as verified, so a later call at the same size returns at once. VerifyTable
 * builds the record layout from a header that ReadHeaderInUse reads only in part.
 */
#include "engine/storage/WriteGround.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/process/DatabaseError.h"
#include "engine/storage/FieldType.h"
#include "engine/storage/FileFormat.h"

namespace davuzi {

namespace {

// The header of a table from only the parts in use: the counters, the used field and index
// descriptors. The rest is not needed to find the table's structures.
TTableHeader ReadHeaderInUse(TDavuZIFileIO& fileIO, int tableIdx, int64_t fileSize) {
  const int64_t at = fileIO.TableHeaderOffset(tableIdx);
  std::vector<uint8_t> block(kTableHeaderSize, 0);
  fileIO.ReadBuffer(at, block.data(), kTableHeaderFields);
  // Clamping to 0..kMaxFieldCount keeps a damaged count from sizing the descriptor read; a
  // negative count reads no descriptors.
  const int32_t fieldCount = std::clamp(GetInt32(block.data() + kTableHeaderFieldCount), 0, kMaxFieldCount);
  fileIO.ReadBuffer(at + kTableHeaderFields, block.data() + kTableHeaderFields,
                    int64_t{kFieldDescriptorSize} * fieldCount);
  fileIO.ReadBuffer(at + kTableHeaderIndexCount, block.data() + kTableHeaderIndexCount, kInt32Size);
  const int32_t indexCount = std::clamp(GetInt32(block.data() + kTableHeaderIndexCount), 0, kMaxIndexCount);
  fileIO.ReadBuffer(at + kTableHeaderIndexes, block.data() + kTableHeaderIndexes,
                    int64_t{kIndexDescriptorSize} * indexCount);
  // Bytes of the header that were not read stay zero in the block that is decoded.
  return DecodeTableHeader(block.data(), fileSize, fileIO.FileName());
}

void VerifyTable(TDavuZIFileIO& fileIO, int tableIdx, int64_t fileSize) {
  const TTableHeader header = ReadHeaderInUse(fileIO, tableIdx, fileSize);
  const std::string& fileName = fileIO.FileName();
  std::vector<int32_t> slotOffsets;
  // Record size is the sum of the slot sizes, and each offset is the sum before it: slots of 4 and
  // 8 bytes give offsets 0 and 4 and a size of 12.
  int32_t recordSize = 0;
  for (const TFieldDescriptor& field : header.Fields) {
    slotOffsets.push_back(recordSize);
    recordSize += SlotSize(field.FieldType, field.DataSize);
  }
  const int32_t total = header.RecordTotal;

  // Highest block offset of any live record; 0 means the table has none.
  int32_t lastBlock = 0;
  std::vector<uint8_t> chunk(kRecordChunkSize);
  TChainBreak broken = WalkChain(header.RecordTabOffset, kRecordChunkSize, total, fileSize,
                                 [&](int32_t chunkNo, int32_t chunkOffset) {
    const int32_t items = ItemsInChunk(total, chunkNo);
    // Reads only the chunk's link area and the items it holds, since the last chunk may be partly
    // filled.
    fileIO.ReadBuffer(chunkOffset, chunk.data(), kChunkItems + int64_t{kRecordItemSize} * items);
    for (int32_t i = 0; i < items; ++i) {
      const TRecordTabItem item = DecodeRecordTabItem(chunk.data() + kChunkItems + kRecordItemSize * i);
      if (item.Deleted != 0) continue;
      // A live block must start in the data area, and all recordSize bytes must end inside the
      // file; the sum is widened to 64 bits.
      if (item.BlockOffset < kDataAreaOffset || int64_t{item.BlockOffset} + recordSize > fileSize)
        DamagedFileError(fileName, FormatText("record %d of table '%s' has its block outside the file",
                                              {std::to_string(int64_t{chunkNo} * kItemsPerChunk + i),
                                               header.TableName}));
      lastBlock = std::max(lastBlock, item.BlockOffset);
    }
    // WalkChain follows this returned offset to the next chunk.
    return GetInt32(chunk.data() + kChunkNext);
  });
  if (broken.Fault != TChainFault::None)
    DamagedFileError(fileName, ChainBreakText(FormatText("record-table chain of table '%s'", {header.TableName}),
                                              broken, total));

  for (const TIndexDescriptor& index : header.Indexes) {
    // With no records, no link chunk exists yet, so only the offset where the first chunk will go
    // is checked.
    if (total == 0) {
      // Where the first chunk will go: never past the end.
      if (index.LinkTabOffset > fileSize)
        DamagedFileError(fileName, FormatText("index '%s' of table '%s' points past the end of the file",
                                              {index.Name, header.TableName}));
      continue;
    }
    // Following an index chain needs only each chunk's next link, so only that field is read.
    broken = WalkChain(index.LinkTabOffset, kIndexChunkSize, total, fileSize, [&](int32_t, int32_t chunkOffset) {
      uint8_t next[kInt32Size];
      fileIO.ReadBuffer(chunkOffset + kChunkNext, next, kInt32Size);
      return GetInt32(next);
    });
    if (broken.Fault != TChainFault::None)
      DamagedFileError(fileName, ChainBreakText(FormatText("link table of index '%s' of table '%s'",
                                                           {index.Name, header.TableName}),
                                                broken, total));
  }

  if (lastBlock == 0) return;
  std::vector<uint8_t> block(static_cast<size_t>(recordSize));
  fileIO.ReadBuffer(lastBlock, block.data(), recordSize);
  for (size_t f = 0; f < header.Fields.size(); ++f) {
    if (!IsBlobType(header.Fields[f].FieldType)) continue;
    const TBlobDescriptor blob = DecodeBlobDescriptor(block.data() + slotOffsets[f]);
    // A blob that was never set has no area to check.
    if (BlobNeverSet(blob)) continue;
    if (blob.AreaOffset < kDataAreaOffset || blob.AreaLength < 0 ||
        int64_t{blob.AreaOffset} + blob.AreaLength > fileSize)
      DamagedFileError(fileName, FormatText("a blob area of table '%s' lies outside the file", {header.TableName}));
  }
}

}  // namespace

void VerifyWriteGround(TDavuZIFileIO& fileIO) {
  const int64_t fileSize = fileIO.FileSize();
  // The check is cached per file size; a file whose size changed is checked again.
  if (fileIO.GroundVerified(fileSize)) return;
  // The directory must be read before its table count is used.
  fileIO.ReadDirectory();
  for (int i = 0; i < fileIO.Directory().TableCount; ++i) VerifyTable(fileIO, i, fileSize);
  fileIO.SetGroundVerified(fileSize);
}

}  // namespace davuzi
