// TTinyBlobStream: the stream a table cursor hands out for a memo or blob field of its active
// record. It works on a copy of the record buffer's value and, when opened for writing,
// copies every change back into that buffer and tells the cursor the field changed.
#pragma once

#include <cstdint>

#include "engine/access/DataSet.h"
#include "engine/process/Stream.h"

namespace davuzi {

class TTDEDataSet;
class TOptimBlobStream;

class TTinyBlobStream : public TMemoryStream {
 public:
  // Over `field` of `buffer`, the buffer the cursor's state selects now. Read and
  // read-write modes start with the value (loading it when due) at position 0; write mode
  // empties the value at once. REQUIRES: the cursor outlives the stream.
  TTinyBlobStream(TTDEDataSet& table, TField* field, TRecordBuffer& buffer, TBlobStreamMode mode);

  // Read mode keeps writes to itself. Otherwise the whole content goes back into the buffer
  // (the position stays) and the field counts as changed. Raises EDatabaseError, writing
  // nothing, once the cursor no longer edits or inserts the record the stream was opened on.
  int64_t Write(const void* buffer, int64_t count) override;
  void SetSize(int64_t size) override;
  // Empties the value, as Write passes it on.
  void Truncate() { SetSize(0); }

  TBlobStreamMode Mode() const { return mode_; }
  TField* Field() const { return field_; }
  int FieldNo() const { return fieldNo_; }
  bool Modified() const { return modified_; }

 private:
  bool PassesOn() const { return opened_ && mode_ != bmRead; }
  // The buffer's value holder while the stream may still write into it; raises otherwise.
  TOptimBlobStream& Target() const;
  void WriteBack();

  TTDEDataSet& table_;
  TField* field_;
  TRecordBuffer* buffer_;
  TBlobStreamMode mode_;
  int fieldNo_;
  // The edit or insert the stream belongs to (0 when opened while browsing).
  int64_t editSerial_;
  bool editing_;
  bool opened_ = false;
  bool modified_ = false;
};

}  // namespace davuzi
