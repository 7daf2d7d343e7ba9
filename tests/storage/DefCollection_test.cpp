// Schema collections: automatic names, lookup without case, and assignment rules.
#include "engine/storage/DefCollection.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/process/DatabaseError.h"
#include "engine/storage/FieldType.h"
#include "engine/storage/FileFormat.h"

namespace davuzi {
namespace {

TEST(DefCollection, NamelessItemsAreNamedAfterTheirClassAndIdentifier) {
  TTinyFieldDefs fields;
  TTinyIndexDefs indexes;
  TTinyTableDefs tables;
  EXPECT_EQ(fields.Add().Name(), "TinyF1");
  EXPECT_EQ(fields.Add().Name(), "TinyF2");
  EXPECT_EQ(indexes.Add().Name(), "TinyI1");
  EXPECT_EQ(tables.Add().Name(), "TinyT1");
  // Identifiers keep counting after a clear, as in any collection.
  fields.Clear();
  EXPECT_EQ(fields.Add().Name(), "TinyF3");
  EXPECT_EQ(fields.Items(0).Index(), 0);
}

TEST(DefCollection, IndexOfIgnoresCase) {
  TTinyFieldDefs fields;
  fields.Add().SetName("ID");
  fields.Add().SetName("Name");
  fields.Add().SetName("Straße");
  struct Case {
    const char* name;
    int expected;
  };
  const Case cases[] = {{"NAME", 1}, {"name", 1}, {"id", 0}, {"straße", 2}, {"Nam", -1}, {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(fields.IndexOf(c.name), c.expected) << c.name;
}

// One rule matches names everywhere: ASCII letters without regard to case, every other
// byte as it is. A collection and the table header must find exactly the same names, or a
// field found through one would be missing (or a different one) through the other.
TEST(DefCollection, NamesMatchByTheSameRuleAsTheTableHeader) {
  struct Case {
    const char* stored;
    const char* asked;
    bool found;
  };
  const Case cases[] = {
      {"FolderID", "folderid", true},
      {"Größe", "GRößE", true},          // only the ASCII letters fold
      {"Größe", "GRÖßE", false},         // Ö is not ö
      {"Straße", "STRASSE", false},      // ß is not SS
      {"é", "e\u0301", false},          // canonically equal, not the same bytes
      {"ﬁle", "FILE", false},           // a ligature is not its letters
      {"\xC4pfel", "\xE4pfel", false},  // Latin-1 bytes are compared as they are
      {"Name", "Name ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.asked);
    EXPECT_EQ(SameName(c.stored, c.asked), c.found);

    TTinyFieldDefs fields;
    TTinyIndexDefs indexes;
    TTinyTableDefs tables;
    for (const char* name : {"Other", c.stored}) {
      fields.Add().SetName(name);
      indexes.Add().SetName(name);
      tables.Add().SetName(name);
    }
    const int expected = c.found ? 1 : -1;
    EXPECT_EQ(fields.IndexOf(c.asked), expected);
    EXPECT_EQ(indexes.IndexOf(c.asked), expected);
    EXPECT_EQ(tables.IndexOf(c.asked), expected);

    TTableHeader header;
    header.Fields = {{"Other", ftInteger, 0, 0}, {c.stored, ftInteger, 0, 0}};
    header.Indexes.resize(2);
    header.Indexes[0].Name = "Other";
    header.Indexes[1].Name = c.stored;
    EXPECT_EQ(header.FieldIndexOf(c.asked), expected);
    EXPECT_EQ(header.IndexIndexOf(c.asked), expected);
  }
}

TEST(DefCollection, AssignCopiesItsOwnClassAndRefusesOthers) {
  TTinyFieldDefs fields;
  TTinyFieldDef& source = fields.Add();
  source.SetName("Path");
  source.FieldType = 1;
  source.DataSize = 100;
  source.DPMode = 1;
  TTinyFieldDef& copy = fields.Add();
  copy.Assign(source);
  EXPECT_EQ(copy.Name(), "Path");
  EXPECT_EQ(copy.FieldType, 1);
  EXPECT_EQ(copy.DataSize, 100);
  EXPECT_EQ(copy.DPMode, 1);
  EXPECT_EQ(fields.UpdateCount(), 0);

  TTinyIndexDefs indexes;
  TTinyIndexDef& index = indexes.Add();
  index.SetName("ByName");
  index.Options = {tiUnique, tiCaseInsensitive};
  index.FieldIdxes = {2, 0};
  TTinyIndexDef& indexCopy = indexes.Add();
  indexCopy.Assign(index);
  EXPECT_EQ(indexCopy.Name(), "ByName");
  EXPECT_EQ(indexCopy.Options, index.Options);
  EXPECT_EQ(indexCopy.FieldIdxes, index.FieldIdxes);

  try {
    copy.Assign(index);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TTinyIndexDef to a TTinyFieldDef");
  }
  EXPECT_EQ(copy.Name(), "Path");
}

}  // namespace
}  // namespace davuzi
