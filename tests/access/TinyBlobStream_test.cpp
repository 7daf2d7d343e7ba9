// Tests of TTinyBlobStream: what reaches the record and the file through each mode, and that
// a stream kept after its edit ended cannot write into another record.
#include "engine/access/TinyBlobStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "engine/access/DataSource.h"
#include "tests/support/CursorFixture.h"

namespace davuzi {
namespace {

using testing::CursorFixture;
using testing::ErrorOf;

// A table cursor that shows the slots of its record buffers.
class TSlotProbeTable : public TTinyTable {
 public:
  // Layout vectors are indexed from 0 while field numbers count from 1, hence fieldNo - 1.
  int32_t SlotSize(int fieldNo) const { return Layout().Sizes[static_cast<size_t>(fieldNo - 1)]; }
  // The address a blob field's slot holds.
  const void* SlotAddress(TRecordBuffer& buffer, int fieldNo) const {
    // memcpy copies the pointer-sized bytes stored at the field's offset in the record data into a
    // pointer value, whatever the alignment of that offset.
    const void* address = nullptr;
    const auto& record = buffer.DataAs<TTableRecord>();
    std::memcpy(&address, record.Data.data() + Layout().Offsets[static_cast<size_t>(fieldNo - 1)], sizeof address);
    return address;
  }
};

class TinyBlobStreamTest : public CursorFixture {
 protected:
  // Read sizes its buffer from Size, rewinds to 0 and reads everything. This leaves the position
  // at the end, which is why the write test rewinds before it writes.
  static std::string Read(TStream& stream) {
    std::string text(static_cast<size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.Read(text.data(), static_cast<int64_t>(text.size()));
    return text;
  }
  static void Write(TStream& stream, const std::string& text) {
    stream.Write(text.data(), static_cast<int64_t>(text.size()));
  }
  // The note of the record named `name`, read through a freshly opened cursor.
  std::string StoredNote(const std::string& name) {
    // A separate cursor scans every record, so the value comes from the file and not from the
    // writer's buffers. The last match wins, and "<missing>" tells an absent record apart from an
    // empty note.
    TTinyTable& reader = Cursor("PDF", "ByName");
    std::string note = "<missing>";
    for (reader.First(); !reader.Eof(); reader.Next())
      if (reader.FieldByName("Name")->AsString() == name) note = reader.FieldByName("Note")->AsString();
    reader.Close();
    return note;
  }
};

// bmReadWrite overwrites from position 0 and keeps any longer tail: 10 digits over "old value "
// turn "old value that is longer" into "0123456789that is longer". bmWrite empties the value
// first, and bmRead never passes a write to the field.
TEST_F(TinyBlobStreamTest, WritesThroughEachModeReachTheFile) {
  struct Case {
    TBlobStreamMode mode;
    std::string old;
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {bmReadWrite, "abc", "0123456789", "0123456789"},
      {bmReadWrite, "old value that is longer", "0123456789", "0123456789that is longer"},
      {bmWrite, "old value that is longer", "0123456789", "0123456789"},
      {bmWrite, "old value", "", ""},  // write mode empties at once
      {bmRead, "old value", "0123456789", "old value"},  // kept to the stream
  };
  TTinyTable& cursor = Cursor("PDF", "ByName");
  int n = 0;
  for (const Case& c : cases) {
    // Every case gets its own record, R1 to R5, so one case's write cannot show up in another's
    // result.
    const std::string name = "R" + std::to_string(++n);
    SCOPED_TRACE(name);
    AddPdf(cursor, name, 1, c.old);
    cursor.Edit();
    TField* note = cursor.FieldByName("Note");
    auto stream = cursor.CreateBlobStream(note, c.mode);
    // A bmWrite stream starts empty, so even the first Read sees nothing of the old value.
    EXPECT_EQ(Read(*stream), c.mode == bmWrite ? "" : c.old);
    stream->SetPosition(0);
    Write(*stream, c.written);
    // The field shows the stream's bytes before Post. Modified becomes true only in the two modes
    // that write.
    EXPECT_EQ(note->AsString(), c.expected);
    EXPECT_EQ(cursor.Modified(), c.mode != bmRead);
    cursor.Post();
    EXPECT_EQ(StoredNote(name), c.expected);
  }
  // The fixture's integrity check returns an empty text when it finds no problem in the file.
  EXPECT_EQ(IntegrityProblems(), "");
}

// A stream is opened inside one edit, and each case ends that edit a different way. Afterwards
// Write and SetSize must both raise, any new edit must stay unmodified, and both stored notes must
// be unchanged.
TEST_F(TinyBlobStreamTest, AKeptStreamCannotWriteIntoAnotherRecordOrEdit) {
  struct Case {
    const char* what;
    std::function<void(TTinyTable&)> leave;  // ends the edit the stream was opened in
  };
  const Case cases[] = {
      {"cancel", [](TTinyTable& c) { c.Cancel(); }},
      {"cancel, scroll, edit the next record", [](TTinyTable& c) {
         c.Cancel();
         c.Next();
         c.Edit();
       }},
      {"cancel, edit the same record again", [](TTinyTable& c) {
         c.Cancel();
         c.Edit();
       }},
      {"post, then append", [](TTinyTable& c) {
         c.Post();
         c.Append();
       }},
  };
  TTinyTable& cursor = Cursor("PDF", "ByName");
  AddPdf(cursor, "A", 1, "note A");
  AddPdf(cursor, "B", 1, "note B");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every round starts on record A, so the stream always belongs to A's edit, while the cases
    // that scroll reach B.
    cursor.First();
    cursor.Edit();
    auto stream = cursor.CreateBlobStream(cursor.FieldByName("Note"), bmReadWrite);
    c.leave(cursor);
    EXPECT_NE(ErrorOf([&] { Write(*stream, "intruder"); }), "");
    EXPECT_NE(ErrorOf([&] { stream->SetSize(0); }), "");
    // Only the cases that left a new edit or insert open need Cancel. Modified being false there
    // shows that the refused write reached no buffer of the new edit.
    if (cursor.State() == dsEdit || cursor.State() == dsInsert) {
      EXPECT_FALSE(cursor.Modified());
      cursor.Cancel();
    }
  }
  EXPECT_EQ(StoredNote("A"), "note A");
  EXPECT_EQ(StoredNote("B"), "note B");
}

// GetData and SetData on a blob field raise "General error", so a blob's value is read and written
// only through a stream. A read stream works while browsing, but a write stream needs edit or
// insert mode.
TEST_F(TinyBlobStreamTest, BlobValuesGoOnlyThroughStreams) {
  TTinyTable& cursor = Cursor("PDF");
  AddPdf(cursor, "A", 1, "note");
  // Target bytes for the refused GetData and SetData calls.
  uint8_t slot[16] = {};
  EXPECT_EQ(ErrorOf([&] { cursor.FieldByName("Note")->GetData(slot); }), "General error");
  cursor.Edit();
  EXPECT_EQ(ErrorOf([&] { cursor.FieldByName("Note")->SetData(slot); }), "General error");
  // A read stream while browsing sees the value, loaded when first read.
  cursor.Cancel();
  auto stream = cursor.CreateBlobStream(cursor.FieldByName("Note"), bmRead);
  EXPECT_EQ(Read(*stream), "note");
  EXPECT_EQ(ErrorOf([&] { cursor.CreateBlobStream(cursor.FieldByName("Note"), bmWrite); }),
            "Dataset not in edit or insert mode");
}

// Three memos of 40000 random characters are written, and the database is reopened through a
// counting environment. Opening, reading the other five fields, Refresh and an edit of FolderID
// must each read fewer than 20000 bytes, while reading the three notes must read more than 60000.
TEST_F(TinyBlobStreamTest, RecordsReadWithoutTheirMemoReadNoBlobBytes) {
  constexpr size_t kMemoSize = 40000;
  // The fixed seed makes the memos identical on every run.
  std::mt19937 random(11);
  std::vector<std::string> memos;
  {
    TTinyTable& writer = Cursor("PDF");
    for (const char* name : {"A", "B", "C"}) {
      std::string memo(kMemoSize, ' ');
      // Characters are drawn from 64 values, starting at '0'.
      for (char& c : memo) c = static_cast<char>('0' + random() % 64);  // compresses little
      AddPdf(writer, name, 1, memo);
      memos.push_back(memo);
    }
    writer.Close();
  }
  // The database is closed before the environment is set, so every read after reopening goes
  // through env and is counted in ReadBytes.
  db_->Close();
  testing::TFaultEnv env;
  db_->SetEnv(&env);
  // Any one memo, compressed, is more than half its size; everything else is far less.
  constexpr int64_t kLess = static_cast<int64_t>(kMemoSize / 2);
  TTinyTable& cursor = Cursor("PDF");
  EXPECT_LT(env.ReadBytes, kLess);  // opening
  env.ReadBytes = 0;
  for (const char* field : {"ID", "FolderID", "Name", "Path", "datetime"}) Column(cursor, field);
  cursor.Refresh();
  cursor.First();
  cursor.Edit();  // an edit that leaves the memo alone does not load it either
  cursor.FieldByName("FolderID")->SetAsInteger(2);
  cursor.Post();
  EXPECT_LT(env.ReadBytes, kLess);
  env.ReadBytes = 0;
  EXPECT_EQ(Column(cursor, "Note"), memos);
  EXPECT_GT(env.ReadBytes, 3 * kLess);  // the three memos
  // The cursors and the database go first while env, a local, is still alive, because the database
  // reads through it.
  cursors_.clear();
  db_.reset();  // before the environment it reads through
}

// Four records and a link window of 3 buffers mean the window never holds every record. In each
// buffer, every blob, memo and graphic field must have its own stream, whose address is stored in
// the field's pointer-sized slot, making 9 distinct streams.
TEST_F(TinyBlobStreamTest, EachBufferOfALinkWindowKeepsItsOwnBlobStreams) {
  ASSERT_TRUE(db_->CreateTable("Blobs", {TTinyDatabase::FieldItem("ID", ftAutoInc, 0, 0),
                                         TTinyDatabase::FieldItem("Pic", ftBlob, 0, 0),
                                         TTinyDatabase::FieldItem("Text", ftMemo, 0, 0),
                                         TTinyDatabase::FieldItem("Name", ftString, 10, 0),
                                         TTinyDatabase::FieldItem("Img", ftGraphic, 0, 0)}));
  const char* const blobs[] = {"Pic", "Text", "Img"};
  const auto value = [](int record, const std::string& field) {
    // The value grows by 50 'x' per record: record 2's Pic is "Pic-2" followed by 100 x's.
    return field + "-" + std::to_string(record) + std::string(static_cast<size_t>(record) * 50, 'x');
  };
  TSlotProbeTable cursor;
  cursor.SetDatabaseName("PDFDB");
  cursor.SetTableName("Blobs");
  cursor.Open();
  TDataSource source;
  source.SetDataSet(&cursor);
  TDataLink link;
  link.SetBufferCount(3);
  link.SetDataSource(&source);
  for (int record = 1; record <= 4; ++record) {
    cursor.Append();
    cursor.FieldByName("Name")->SetAsString("R" + std::to_string(record));
    // The stream from CreateBlobStream is a temporary and is released at the end of the statement,
    // before Post.
    for (const char* field : blobs) Write(*cursor.CreateBlobStream(cursor.FieldByName(field), bmWrite), value(record, field));
    cursor.Post();
  }
  // Every row of the window against the values expected; `changed` overrides one value.
  const auto checkWindow = [&](const std::string& changed, int changedRecord) {
    ASSERT_EQ(link.RecordCount(), 3);
    std::set<const void*> streams;
    const int active = link.ActiveRecord();
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      link.SetActiveRecord(row);
      TRecordBuffer& buffer = *cursor.GetActiveRecBuf();
      const int record = static_cast<int>(cursor.FieldByName("ID")->AsInteger());
      EXPECT_EQ(cursor.FieldByName("Name")->AsString(), "R" + std::to_string(record));
      for (const char* field : blobs) {
        TField* blob = cursor.FieldByName(field);
        // The slot is exactly one pointer wide, so it holds the stream's address and not the
        // blob's bytes.
        EXPECT_EQ(cursor.SlotSize(blob->FieldNo()), static_cast<int32_t>(sizeof(void*)));
        const void* address = cursor.SlotAddress(buffer, blob->FieldNo());
        EXPECT_EQ(address, cursor.BlobStreamOf(buffer, blob->FieldNo()));
        streams.insert(address);
        const bool isChanged = record == changedRecord && std::string(field) == "Text";
        EXPECT_EQ(blob->AsString(), isChanged ? changed : value(record, field)) << field;
      }
    }
    link.SetActiveRecord(active);
    EXPECT_EQ(streams.size(), 9u);  // no two buffers or fields share a stream
  };
  cursor.First();
  checkWindow("", 0);
  // A change through one buffer leaves the others' streams alone.
  cursor.Next();
  const int changedRecord = static_cast<int>(cursor.FieldByName("ID")->AsInteger());
  cursor.Edit();
  auto stream = cursor.CreateBlobStream(cursor.FieldByName("Text"), bmReadWrite);
  Write(*stream, "changed");
  // The stream is released before Post.
  stream.reset();
  cursor.Post();
  // The 7 bytes of "changed" overwrite the first 7 characters and keep the rest: for record 2,
  // "Text-2" with 100 x's becomes "changed" with 99 x's.
  const std::string changed = "changed" + value(changedRecord, "Text").substr(7);
  checkWindow(changed, changedRecord);
  // The window is checked again after scrolling to the end and after a close and reopen, which
  // reads the change back from the file.
  cursor.Last();
  checkWindow(changed, changedRecord);
  cursor.Close();
  cursor.Open();
  cursor.First();
  checkWindow(changed, changedRecord);
  EXPECT_EQ(IntegrityProblems(), "");
}

}  // namespace
}  // namespace davuzi
