// Writes records, blob areas and index links of one table by hand, in the file layout and
// straight through TDavuZIFileIO, without the table layer: tests build sound files with it
// and then break them on purpose. Keys are ordered with CompareValues, as the index layer does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/process/Stream.h"
#include "engine/storage/DavuZIFileIO.h"
#include "engine/storage/FieldType.h"
#include "engine/storage/FieldValue.h"
#include "engine/storage/FileFormat.h"
#include "engine/storage/ValueCompare.h"

namespace davuzi::testing {

// One field value as a test gives it: the plain slot bytes of a fixed-size field (shorter
// ones are zero-padded), the text of a string field, the data of a blob field.
using TTestValue = std::vector<uint8_t>;

inline TTestValue Int32Value(int32_t value) {
  TTestValue bytes(4);
  PutInt32(bytes.data(), value);
  return bytes;
}
inline TTestValue TextValue(const std::string& text) { return TTestValue(text.begin(), text.end()); }

class TRecordWriter {
 public:
  // REQUIRES: the table exists and never held a record; `fileIO` is open (and, when the
  // database is encrypted, its password was accepted).
  TRecordWriter(TDavuZIFileIO& fileIO, const std::string& tableName) : fileIO_(fileIO) {
    fileIO_.ReadDirectory();
    tableIdx_ = fileIO_.TableIndexOf(tableName);
    header_ = fileIO_.ReadTableHeader(tableIdx_);
    int32_t offset = 0;
    for (const TFieldDescriptor& field : header_.Fields) {
      slotOffsets_.push_back(offset);
      offset += SlotSize(field.FieldType, field.DataSize);
    }
    recordSize_ = offset;
    indexChunks_.resize(header_.Indexes.size());
    orders_.resize(header_.Indexes.size());
  }

  // Appends a record (one value per field, in field order) and links it into every index
  // in key order, after any equal keys. A text too long for its field is cut on a character
  // boundary. An ftAutoInc value of 0 gets the counter plus one.
  // Returns the new record number.
  int32_t Append(std::vector<TTestValue> values) {
    EXPECT_EQ(values.size(), header_.Fields.size());
    values.resize(header_.Fields.size());
    for (size_t f = 0; f < values.size(); ++f) {
      const TFieldDescriptor& field = header_.Fields[f];
      if (IsStringType(field.FieldType))
        values[f].resize(Utf8FitBytes({reinterpret_cast<const char*>(values[f].data()), values[f].size()},
                                      static_cast<size_t>(field.DataSize)));
      if (field.FieldType != ftAutoInc) continue;
      values[f].resize(4);
      int32_t id = GetInt32(values[f].data());
      if (id == 0) PutInt32(values[f].data(), id = ++header_.AutoIncCounter);
      header_.AutoIncCounter = std::max(header_.AutoIncCounter, id);
    }

    const int32_t recordNo = header_.RecordTotal;
    int32_t blockOffset = static_cast<int32_t>(fileIO_.FileSize());
    if (recordNo % kItemsPerChunk == 0) {
      // A new record-table chunk, with the block directly behind it.
      std::vector<uint8_t> chunk(kRecordChunkSize, 0);
      EncodeRecordTabItem({blockOffset + kRecordChunkSize, 0}, chunk.data() + kChunkItems);
      const int32_t chunkOffset = fileIO_.AppendBuffer(chunk.data(), kRecordChunkSize);
      if (recordNo == 0) header_.RecordTabOffset = chunkOffset;
      else WriteInt32(int64_t{recordChunks_.back()} + kChunkNext, chunkOffset);
      recordChunks_.push_back(chunkOffset);
      blockOffset += kRecordChunkSize;
    } else {
      uint8_t item[kRecordItemSize];
      EncodeRecordTabItem({blockOffset, 0}, item);
      fileIO_.WriteBuffer(RecordTabItemOffset(recordChunks_.back(), recordNo), item, kRecordItemSize);
    }
    header_.RecordTotal = recordNo + 1;
    fileIO_.WriteTableHeader(tableIdx_, header_);

    std::vector<uint8_t> block(static_cast<size_t>(recordSize_), 0);
    EXPECT_EQ(fileIO_.AppendBuffer(block.data(), recordSize_), blockOffset);
    for (size_t f = 0; f < values.size(); ++f) {
      const TFieldDescriptor& field = header_.Fields[f];
      const bool encrypt = fileIO_.DPHeader().Encrypt && field.DPMode == 0;
      uint8_t* slot = block.data() + slotOffsets_[f];
      if (IsBlobType(field.FieldType)) {
        const bool compress = fileIO_.DPHeader().CompressBlob && field.DPMode == 0;
        TMemoryStream source(values[f]);
        TMemoryStream stored;
        fileIO_.EncodeDataStream(&source, &stored, compress, encrypt);
        std::vector<uint8_t> area = stored.Bytes();
        const int32_t storedLength = static_cast<int32_t>(area.size());
        area.resize(static_cast<size_t>(BlobAreaLength(storedLength)), 0);
        const int32_t areaOffset = fileIO_.AppendBuffer(area.data(), static_cast<int64_t>(area.size()));
        EncodeBlobDescriptor({areaOffset, storedLength, static_cast<int32_t>(area.size())}, slot);
      } else {
        const int32_t slotSize = SlotSize(field.FieldType, field.DataSize);
        std::vector<uint8_t> plain(values[f]);
        plain.resize(static_cast<size_t>(slotSize), 0);
        fileIO_.EncodeDataBuffer(plain.data(), slot, encrypt, slotSize);
      }
    }
    fileIO_.WriteBuffer(blockOffset, block.data(), recordSize_);
    blockOffsets_.push_back(blockOffset);
    values_.push_back(std::move(values));

    for (size_t k = 0; k < header_.Indexes.size(); ++k) LinkIntoIndex(static_cast<int>(k), recordNo);
    return recordNo;
  }

  // Sets the record's deleted flag; its links stay, as they do in the table layer.
  void Delete(int32_t recordNo) {
    const int64_t item = RecordTabItemOffset(recordChunks_[recordNo / kItemsPerChunk], recordNo);
    const uint8_t deleted = 1;
    fileIO_.WriteBuffer(item + kRecordItemDeleted, &deleted, 1);
  }

  // ---- Where things are, for tests that break them ----
  const TTableHeader& Header() const { return header_; }
  int TableIdx() const { return tableIdx_; }
  int32_t RecordChunk(int chunkNo) const { return recordChunks_[chunkNo]; }
  int32_t IndexChunk(int indexNo, int chunkNo) const { return indexChunks_[indexNo][chunkNo]; }
  int64_t RecordItem(int32_t recordNo) const {
    return RecordTabItemOffset(recordChunks_[recordNo / kItemsPerChunk], recordNo);
  }
  int64_t LinkItem(int indexNo, int32_t recordNo) const {
    return IndexTabItemOffset(indexChunks_[indexNo][recordNo / kItemsPerChunk], recordNo);
  }
  int64_t Slot(int32_t recordNo, int fieldNo) const { return int64_t{blockOffsets_[recordNo]} + slotOffsets_[fieldNo]; }
  TBlobDescriptor Blob(int32_t recordNo, int fieldNo) {
    uint8_t slot[kBlobDescriptorSize];
    fileIO_.ReadBuffer(Slot(recordNo, fieldNo), slot, kBlobDescriptorSize);
    return DecodeBlobDescriptor(slot);
  }
  // Record numbers in the order of index k, deleted ones included, as linked on disk.
  const std::vector<int32_t>& Order(int indexNo) const { return orders_[indexNo]; }

  void WriteInt32(int64_t offset, int32_t value) {
    uint8_t bytes[4];
    PutInt32(bytes, value);
    fileIO_.WriteBuffer(offset, bytes, 4);
  }

 private:
  // Compares the keys of two records under index k: <0, 0, >0.
  int CompareKeys(int indexNo, int32_t left, int32_t right) const {
    const TIndexDescriptor& index = header_.Indexes[indexNo];
    for (int32_t fieldNo : index.KeyFields) {
      const int type = header_.Fields[fieldNo].FieldType;
      const TTestValue& a = values_[left][fieldNo];
      const TTestValue& b = values_[right][fieldNo];
      const TCompareResult result = CompareValues({type, a.data(), a.size()}, {type, b.data(), b.size()},
                                                  index.Options.Contains(tiCaseInsensitive));
      if (result == crEqual || result == crUnordered) continue;
      const int order = result == crLess ? -1 : 1;
      return index.Options.Contains(tiDescending) ? -order : order;
    }
    return 0;
  }

  void LinkIntoIndex(int indexNo, int32_t recordNo) {
    TIndexDescriptor& index = header_.Indexes[indexNo];
    std::vector<int32_t>& order = orders_[indexNo];
    if (recordNo % kItemsPerChunk == 0) {
      std::vector<uint8_t> chunk(kIndexChunkSize, 0);
      const int32_t chunkOffset = fileIO_.AppendBuffer(chunk.data(), kIndexChunkSize);
      if (recordNo == 0) {
        index.LinkTabOffset = chunkOffset;
        fileIO_.WriteTableHeader(tableIdx_, header_);
      } else {
        WriteInt32(int64_t{indexChunks_[indexNo].back()} + kChunkNext, chunkOffset);
      }
      indexChunks_[indexNo].push_back(chunkOffset);
    }
    // Behind every equal key; the order is sorted, so a binary search finds the place.
    const auto position = static_cast<size_t>(
        std::upper_bound(order.begin(), order.end(), recordNo,
                         [&](int32_t a, int32_t b) { return CompareKeys(indexNo, a, b) < 0; }) -
        order.begin());
    const int32_t next = position < order.size() ? order[position] : -1;
    WriteLink(indexNo, recordNo, next);
    if (position == 0) {
      index.Head = recordNo;
      fileIO_.WriteTableHeader(tableIdx_, header_);
    } else {
      WriteLink(indexNo, order[position - 1], recordNo);
    }
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(position), recordNo);
  }

  void WriteLink(int indexNo, int32_t recordNo, int32_t next) {
    uint8_t item[kLinkItemSize];
    EncodeIndexTabItem({recordNo, next}, item);
    fileIO_.WriteBuffer(LinkItem(indexNo, recordNo), item, kLinkItemSize);
  }

  TDavuZIFileIO& fileIO_;
  int tableIdx_ = -1;
  TTableHeader header_;
  std::vector<int32_t> slotOffsets_;
  int32_t recordSize_ = 0;
  std::vector<int32_t> recordChunks_;
  std::vector<std::vector<int32_t>> indexChunks_;
  std::vector<std::vector<int32_t>> orders_;
  std::vector<int32_t> blockOffsets_;
  std::vector<std::vector<TTestValue>> values_;
};

}  // namespace davuzi::testing
