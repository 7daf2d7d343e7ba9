// Tests of TTinyBlobStream: what reaches the record and the file through each mode, and that
// a stream kept after its edit ended cannot write into another record.
#include "engine/access/TinyBlobStream.h"

#include <gtest/gtest.h>

#include "tests/support/CursorFixture.h"

namespace davuzi {
namespace {

using testing::CursorFixture;
using testing::ErrorOf;

class TinyBlobStreamTest : public CursorFixture {
 protected:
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
    TTinyTable& reader = Cursor("PDF", "ByName");
    std::string note = "<missing>";
    for (reader.First(); !reader.Eof(); reader.Next())
      if (reader.FieldByName("Name")->AsString() == name) note = reader.FieldByName("Note")->AsString();
    reader.Close();
    return note;
  }
};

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
    const std::string name = "R" + std::to_string(++n);
    SCOPED_TRACE(name);
    AddPdf(cursor, name, 1, c.old);
    cursor.Edit();
    TField* note = cursor.FieldByName("Note");
    auto stream = cursor.CreateBlobStream(note, c.mode);
    EXPECT_EQ(Read(*stream), c.mode == bmWrite ? "" : c.old);
    stream->SetPosition(0);
    Write(*stream, c.written);
    EXPECT_EQ(note->AsString(), c.expected);
    EXPECT_EQ(cursor.Modified(), c.mode != bmRead);
    cursor.Post();
    EXPECT_EQ(StoredNote(name), c.expected);
  }
  EXPECT_EQ(IntegrityProblems(), "");
}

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
    cursor.First();
    cursor.Edit();
    auto stream = cursor.CreateBlobStream(cursor.FieldByName("Note"), bmReadWrite);
    c.leave(cursor);
    EXPECT_NE(ErrorOf([&] { Write(*stream, "intruder"); }), "");
    EXPECT_NE(ErrorOf([&] { stream->SetSize(0); }), "");
    if (cursor.State() == dsEdit || cursor.State() == dsInsert) {
      EXPECT_FALSE(cursor.Modified());
      cursor.Cancel();
    }
  }
  EXPECT_EQ(StoredNote("A"), "note A");
  EXPECT_EQ(StoredNote("B"), "note B");
}

TEST_F(TinyBlobStreamTest, BlobValuesGoOnlyThroughStreams) {
  TTinyTable& cursor = Cursor("PDF");
  AddPdf(cursor, "A", 1, "note");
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

}  // namespace
}  // namespace davuzi
