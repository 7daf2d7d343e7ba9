// Schema collections: automatic names, lookup without case, and assignment rules.
#include "engine/storage/DefCollection.h"

#include <gtest/gtest.h>

#include "engine/process/DatabaseError.h"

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
