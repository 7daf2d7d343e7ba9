/*
 * Keeps a private copy of one blob field's value and mirrors every change back into the record
 * buffer. The constructor fills the copy from the buffer's value holder, except in write mode.
 * Write and SetSize in non-read modes first check through Target that the edit is still current,
 * then change the copy, then WriteBack replaces the whole buffer value and marks the field
 * changed.
 */
#include "engine/access/TinyBlobStream.h"

#include "engine/access/TinyTable.h"
#include "engine/process/DatabaseError.h"
#include "engine/storage/OptimBlobStream.h"

namespace davuzi {

TTinyBlobStream::TTinyBlobStream(TTDEDataSet& table, TField* field, TRecordBuffer& buffer, TBlobStreamMode mode)
    : table_(table),
      field_(field),
      buffer_(&buffer),
      mode_(mode),
      fieldNo_(field->FieldNo()),
      editSerial_(table.EditSerial()),
      editing_(table.State() == dsEdit || table.State() == dsInsert) {
  if (mode_ != bmWrite) {
    if (TOptimBlobStream* value = table_.BlobStreamOf(buffer, fieldNo_)) {
      // Size() loads a value that is due, so Bytes() is the whole value.
      const int64_t size = value->Size();
      TMemoryStream::SetSize(0);
      TMemoryStream::Write(value->Bytes().data(), size);
      SetPosition(0);
    }
  }
  // Until here PassesOn is false, so Truncate below is the first change that reaches the buffer.
  opened_ = true;
  if (mode_ == bmWrite) Truncate();
}

TOptimBlobStream& TTinyBlobStream::Target() const {
  const TDataSetState state = table_.State();
  TOptimBlobStream* value = table_.BlobStreamOf(*buffer_, fieldNo_);
  // The buffer may hold another record by now (a scroll, Cancel, a new edit); only the edit
  // the stream was opened in may receive its writes.
  if (!editing_ || (state != dsEdit && state != dsInsert) || table_.EditSerial() != editSerial_ ||
      table_.GetActiveRecBuf() != buffer_ || value == nullptr)
    throw EDatabaseError(ComponentMessage(table_.Name(), FormatText("Field '%s' is no longer being edited through this stream",
                                                                    {field_->FieldName()})));
  return *value;
}

void TTinyBlobStream::WriteBack() {
  TOptimBlobStream& value = Target();
  const int64_t position = Position();
  value.SetSize(0);
  value.SetPosition(0);
  // The whole content is copied, not just the new bytes, so the buffer always equals the stream.
  value.Write(Bytes().data(), Size());
  value.SetPosition(0);
  SetPosition(position);
  modified_ = true;
  table_.FieldChanged(field_);
}

int64_t TTinyBlobStream::Write(const void* buffer, int64_t count) {
  if (!PassesOn()) return TMemoryStream::Write(buffer, count);
  // Checked before the copy changes, so a stale stream raises with its content unchanged.
  Target();
  const int64_t written = TMemoryStream::Write(buffer, count);
  WriteBack();
  return written;
}

void TTinyBlobStream::SetSize(int64_t size) {
  if (!PassesOn()) {
    TMemoryStream::SetSize(size);
    return;
  }
  Target();
  TMemoryStream::SetSize(size);
  WriteBack();
}

}  // namespace davuzi
