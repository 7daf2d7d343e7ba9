/*
 * Computes, without touching the file, where an append or a change puts its bytes and how the
 * index chains relink. An append lays everything out in one run from the current file size; a
 * change reuses or extends old blob areas where it can. Auto-increment and blob-keep decisions are
 * small pure rules that the table I/O object applies before it plans.
 */
#include "engine/storage/RecordWritePlan.h"

#include <limits>

#include "engine/process/DatabaseError.h"

namespace davuzi {

namespace {

[[noreturn]] void FileTooLarge(const std::string& fileName) {
  DatabaseErrorFmt("Database file '%s' cannot grow past 2147483647 bytes", {fileName});
}

// The record that precedes position `position` of `list` (-1: none, the chain's head).
int32_t RecordBefore(const TOrderList& list, int position) {
  return position > 0 ? list[static_cast<size_t>(position - 1)].RecordNo : -1;
}

}  // namespace

TAutoIncPlan PlanAutoIncAppend(int32_t counter, int32_t given, const std::string& tableName) {
  // Example: with counter 10, a given 15 yields {15, false}, a given 5 yields {10, false} and a
  // given 0 yields {11, true}.
  if (given != 0) return {given > counter ? given : counter, false};
  if (counter == std::numeric_limits<int32_t>::max())
    DatabaseErrorFmt("Auto-increment value of table '%s' would exceed 2147483647", {tableName});
  return {counter + 1, true};
}

TAutoIncPlan PlanAutoIncModify(int32_t counter, int32_t given) { return {given > counter ? given : counter, false}; }

bool KeepsStoredBlob(const TBlobBufferState& state) {
  if (!state.Active) return true;
  // An active item without a stream takes a new, empty value.
  if (!state.HasStream) return false;
  return state.LoadFailed || (!state.Loaded && state.FromThisSlot);
}

TAppendPlan PlanAppend(const TAppendInput& input) {
  TAppendPlan plan;
  plan.RecordNo = input.RecordTotal;
  if (plan.RecordNo == std::numeric_limits<int32_t>::max())
    DatabaseErrorFmt("Table '%s' cannot hold more records", {input.TableName});
  // Record 0 also opens a chunk, so the first append creates every chain.
  plan.NewChunk = plan.RecordNo % kItemsPerChunk == 0;
  const size_t indexCount = input.Lists.size();

  plan.Start = input.FileSize;
  int64_t end = input.FileSize;
  if (plan.NewChunk) {
    plan.RecordChunkAt = end;
    end += kRecordChunkSize;
  }
  plan.BlockAt = end;
  end += input.RecordSize;
  for (size_t b = 0; b < input.BlobFields.size(); ++b) {
    const int64_t length = BlobAreaLength(input.BlobStoredLengths[b]);
    plan.Blobs.push_back({input.BlobFields[b], end, length});
    end += length;
  }
  plan.IndexChunkAt.assign(indexCount, 0);
  if (plan.NewChunk)
    for (size_t k = 0; k < indexCount; ++k) {
      plan.IndexChunkAt[k] = end;
      end += kIndexChunkSize;
    }
  // Checked once every piece is laid out, so a refused append has planned nothing the file sees.
  if (end > kMaxFileSize) FileTooLarge(input.FileName);
  plan.End = end;

  plan.Positions = input.Positions;
  plan.After.resize(indexCount);
  for (size_t k = 0; k < indexCount; ++k) plan.After[k] = RecordBefore(*input.Lists[k], input.Positions[k]);
  return plan;
}

TModifyPlan PlanModify(const TModifyInput& input) {
  TModifyPlan plan;
  int64_t end = input.FileSize;
  for (const TBlobRewrite& blob : input.Blobs) {
    const TBlobDescriptor& old = blob.Old;
    // The old descriptor is trusted only when its area starts in the data area, is a whole number
    // of granules long and ends inside the file.
    const bool oldArea = old.AreaOffset >= kDataAreaOffset && old.AreaLength > 0 &&
                         old.AreaLength % kBlobAreaGranule == 0 &&
                         int64_t{old.AreaOffset} + old.AreaLength <= input.FileSize;
    TBlobArea area{blob.FieldNo, 0, 0};
    // Strictly shorter than the old area: the value is written in place, the area keeps its old
    // length and the file end stays.
    if (oldArea && blob.StoredLength < old.AreaLength) {
      area.Offset = old.AreaOffset;
      area.Length = old.AreaLength;
    } else if (oldArea && int64_t{old.AreaOffset} + old.AreaLength == end) {
      area.Offset = old.AreaOffset;
      area.Length = BlobAreaLength(blob.StoredLength);
      end = area.Offset + area.Length;
    } else {
      area.Offset = end;
      area.Length = BlobAreaLength(blob.StoredLength);
      end += area.Length;
    }
    if (end > kMaxFileSize) FileTooLarge(input.FileName);
    plan.Blobs.push_back(area);
  }
  plan.End = end;

  for (size_t k = 0; k < input.Lists.size(); ++k) {
    const int from = input.From[k], to = input.To[k];
    if (from < 0 || to == from) continue;  // not in this chain (damaged), or staying
    const TOrderList& list = *input.Lists[k];
    // Example: from 2 to 5, with the record taken out the new position 4 is old position 5, so
    // LinkAfter is list[5]; from 5 to 2 it is list[1].
    TIndexMove move{static_cast<int>(k), from, to, RecordBefore(list, from), -1};
    // Behind the entry that precedes position `to` once the record is taken out.
    if (to > 0) move.LinkAfter = list[static_cast<size_t>(to - 1 < from ? to - 1 : to)].RecordNo;
    plan.Moves.push_back(move);
  }
  return plan;
}

}  // namespace davuzi
