// Plans of the table I/O object's two record writes: what an append or a change writes
// where, decided from the table's state in memory and the new values before the file is
// touched, so that a refused write leaves the file as it was. The table I/O object gathers
// the inputs (values, key positions, encoded blob lengths), asks for a plan and commits it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/FileFormat.h"
#include "engine/storage/OrderList.h"

namespace davuzi {

// Where the stored bytes of a blob field's new value go.
struct TBlobArea {
  int FieldNo = 0;
  int64_t Offset = 0;
  int64_t Length = 0;
};

// The auto-increment rule. An append with 0 takes the counter + 1 (raising at the 32-bit
// limit), a larger value raises the counter; a change only ever raises it.
struct TAutoIncPlan {
  int32_t Counter = 0;   // the table's counter afterwards
  bool Assigned = false; // the record takes Counter as its value
};
TAutoIncPlan PlanAutoIncAppend(int32_t counter, int32_t given, const std::string& tableName);
TAutoIncPlan PlanAutoIncModify(int32_t counter, int32_t given);

// What a change knows of the blob value in a field's buffer.
struct TBlobBufferState {
  bool Active = true;
  bool HasStream = false;
  bool Loaded = false;
  bool LoadFailed = false;
  // The stream was last given this very record's slot of this file.
  bool FromThisSlot = false;
};
// Whether a change keeps the stored blob value: the item is inactive, its value failed to
// load (so it is not the stored one) or was never loaded from this slot (so it still is).
bool KeepsStoredBlob(const TBlobBufferState& state);

struct TAppendInput {
  std::string TableName, FileName;  // for messages
  int32_t RecordTotal = 0;          // the new record's number
  int32_t RecordSize = 0;
  int64_t FileSize = 0;
  // Encoded length of every blob field's value, in field order.
  std::vector<int> BlobFields;
  std::vector<int64_t> BlobStoredLengths;
  // Per index k: its order list and where the new key goes in it.
  std::vector<const TOrderList*> Lists;
  std::vector<int> Positions;
};

struct TAppendPlan {
  int32_t RecordNo = 0;
  int64_t Start = 0;  // the file size before: where the new run begins
  // The record opens a new record-table chunk and one link chunk per index.
  bool NewChunk = false;
  int64_t RecordChunkAt = 0;  // 0 without a new chunk
  int64_t BlockAt = 0;
  std::vector<TBlobArea> Blobs;
  std::vector<int64_t> IndexChunkAt;  // per index; 0 without a new chunk
  int64_t End = 0;                    // the file size afterwards
  // Per index: the insertion position, and the record the new one follows in the chain
  // (-1: it becomes the head).
  std::vector<int> Positions;
  std::vector<int32_t> After;
};
// Everything new goes in one run at the end of the file: [record-table chunk] record block,
// blob areas in field order, [one link chunk per index]. Raises when the table cannot hold
// another record or the file would pass 2 GiB.
TAppendPlan PlanAppend(const TAppendInput& input);

// A blob field taking a new value in a change.
struct TBlobRewrite {
  int FieldNo = 0;
  int64_t StoredLength = 0;
  TBlobDescriptor Old;  // the descriptor in the stored record
};

struct TModifyInput {
  std::string FileName;  // for messages
  int64_t FileSize = 0;
  std::vector<TBlobRewrite> Blobs;  // in field order
  // Per index k: its order list, the record's position in it (-1: not in that chain) and
  // its position once moved, found with the record taken out.
  std::vector<const TOrderList*> Lists;
  std::vector<int> From;
  std::vector<int> To;
};

// A record moving in index IndexIdx's chain: unlinked behind UnlinkAfter, linked in behind
// LinkAfter (record numbers; -1: the head).
struct TIndexMove {
  int IndexIdx = 0;
  int From = 0;
  int To = 0;
  int32_t UnlinkAfter = -1;
  int32_t LinkAfter = -1;
};

struct TModifyPlan {
  std::vector<TBlobArea> Blobs;  // one per rewritten blob, in field order
  int64_t End = 0;               // the file size afterwards
  std::vector<TIndexMove> Moves;
};
// A new blob value is written over its old area when it fits there, grows the old area when
// that ends the file, and goes to a new area at the end otherwise; only an old area that
// lies wholly in the data area is reused. Raises when the file would pass 2 GiB.
TModifyPlan PlanModify(const TModifyInput& input);

}  // namespace davuzi
