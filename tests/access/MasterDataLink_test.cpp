// Tests of master-detail: a link table following a catalog table through a data source, the
// range over the detail's index for present, absent, first and last master keys, the range
// kept through refresh, filters and index changes, and the link's refusals.
#include "engine/access/MasterDataLink.h"

#include <gtest/gtest.h>

#include "engine/access/DataSource.h"
#include "tests/support/CursorFixture.h"

namespace davuzi {
namespace {

using testing::CursorFixture;
using testing::ErrorOf;

// Each test fills Catalog and PDF through the base fixture's helpers, then opens a PDF cursor that
// follows a Catalog cursor through source_.
class MasterDataLinkTest : public CursorFixture {
 protected:
  void SetUp() override {
    CursorFixture::SetUp();
    // ByFolderID is created for every test so that Detail can order PDF by FolderID. The master's
    // ID is then compared with this index's first key field.
    ASSERT_TRUE(db_->CreateIndex("PDF", "ByFolderID", {}, {"FolderID"}));
  }
  // Catalogs with IDs 1..catalogs and links "a", "b", ... in `folders`.
  void Fill(int catalogs, const std::vector<int>& folders) {
    // Both tables are filled and closed again, so the cursors a test opens afterwards start
    // afresh. Example: Fill(6, {2,2,3,5,5}) gives catalogs 1..6, with links a and b in folder 2, c
    // in folder 3, and d and e in folder 5.
    TTinyTable& catalog = Cursor("Catalog");
    for (int i = 1; i <= catalogs; ++i) AddNamed(catalog, "catalog " + std::to_string(i));
    TTinyTable& links = Cursor("PDF");
    // Each link is named by its position: index 0 gives "a" and index 3 gives "d".
    for (size_t i = 0; i < folders.size(); ++i) AddPdf(links, std::string(1, static_cast<char>('a' + i)), folders[i]);
    catalog.Close();
    links.Close();
  }
  // The detail on "ByFolderID" following `master` by "ID".
  TTinyTable& Detail(TTinyTable& master) {
    // Open comes last, after the data source, the index and the master fields are set, so the
    // detail opens with its range already in force.
    source_.SetDataSet(&master);
    TTinyTable& detail = Cursor("PDF", "ByFolderID", false);
    detail.SetMasterSource(&source_);
    detail.SetMasterFields("ID");
    detail.Open();
    return detail;
  }
  // The one data source of a test. It lives as long as the fixture, so every detail linked to it
  // stays valid for the whole test.
  TDataSource source_;
};

// Walks the master from its first to its last record and checks that each step moves the detail's
// range. KeyFieldCount stays 1 because only FolderID, the first field of ByFolderID, is compared.
TEST_F(MasterDataLinkTest, TheRangeFollowsTheMastersKey) {
  Fill(6, {2, 2, 3, 5, 5});
  TTinyTable& catalog = Cursor("Catalog");
  TTinyTable& links = Detail(catalog);
  const std::vector<std::vector<std::string>> expected = {
      {},          // 1: below the first key
      {"a", "b"},  // 2: the first key
      {"c"},       // 3
      {},          // 4: a key between two present ones
      {"d", "e"},  // 5: the last key
      {},          // 6: beyond the last key
  };
  // The id counts from 1 because the catalogs are numbered 1..6. The ASSERT confirms that the
  // master sits on that ID before its detail is checked, so a skipped record stops the loop
  // instead of shifting every later row.
  for (size_t id = 1; id <= expected.size(); ++id) {
    ASSERT_EQ(catalog.FieldByName("ID")->AsInteger(), static_cast<int32_t>(id));
    EXPECT_EQ(Column(links, "Name"), expected[id - 1]) << "catalog " << id;
    // The range stays active even when it holds nothing, as for ids 1, 4 and 6.
    EXPECT_TRUE(links.RangeActive());
    EXPECT_EQ(links.KeyFieldCount(), 1);
    catalog.Next();
  }
}

// Positions the master by FindKey instead of scrolling. With links in folders 1, 3 and 5 only, the
// ids 2, 4 and 6 give an empty range that reports a count of 0 and is at Eof at once.
TEST_F(MasterDataLinkTest, DetailsBesideAnAbsentKeyShowNothing) {
  Fill(6, {1, 3, 5});
  TTinyTable& catalog = Cursor("Catalog");
  TTinyTable& links = Detail(catalog);
  for (int id : {2, 4, 6}) {
    ASSERT_TRUE(catalog.FindKey({TValue(int64_t{id})}));
    EXPECT_EQ(links.RecordCount(), 0) << id;
    EXPECT_TRUE(links.Eof());
  }
  // After the empty ranges, a present key still shows its single link: "b" is the second link and
  // sits in folder 3.
  ASSERT_TRUE(catalog.FindKey({TValue(int64_t{3})}));
  EXPECT_EQ(Column(links, "Name"), (std::vector<std::string>{"b"}));
}

// Under an active range the detail refuses Edit and Append with the read-only error. The check is
// repeated after Refresh and after a filter is switched on and off, to show that neither step
// drops the range.
TEST_F(MasterDataLinkTest, ADetailIsReadOnlyUnderItsRangeAlsoAfterRefreshAndFilters) {
  Fill(2, {1, 1, 2});
  TTinyTable& catalog = Cursor("Catalog");
  TTinyTable& links = Detail(catalog);
  const auto expectRange = [&](const char* step) {
    EXPECT_EQ(Column(links, "Name"), (std::vector<std::string>{"a", "b"})) << step;
    EXPECT_FALSE(links.CanModify()) << step;
    EXPECT_EQ(ErrorOf([&] { links.Edit(); }), "Cannot modify a read-only dataset") << step;
    EXPECT_EQ(ErrorOf([&] { links.Append(); }), "Cannot modify a read-only dataset") << step;
  };
  expectRange("range");
  links.Refresh();
  expectRange("refresh");
  // The filter narrows the range rather than the whole table: of "a" and "b" in folder 1, only "a"
  // passes, and the "c" of folder 2 never appears.
  links.SetFilter("Name <> 'b'");
  links.SetFiltered(true);
  EXPECT_EQ(Column(links, "Name"), (std::vector<std::string>{"a"}));
  // Changing the filter text while filtering is on applies at once, without toggling SetFiltered.
  links.SetFilter("Name <> 'a'");
  EXPECT_EQ(Column(links, "Name"), (std::vector<std::string>{"b"}));
  links.SetFiltered(false);
  expectRange("filter off");
}

// A closed master lifts the range: all 3 links show, RangeActive is false and the detail becomes
// editable. Reopening the master puts it on catalog 1, so the count is 1 again. Empty master
// fields also show every link, with no key fields compared.
TEST_F(MasterDataLinkTest, AClosedMasterOrNoMasterFieldsShowEverything) {
  Fill(2, {1, 2, 2});
  TTinyTable& catalog = Cursor("Catalog");
  TTinyTable& links = Detail(catalog);
  EXPECT_EQ(links.RecordCount(), 1);
  catalog.Close();
  EXPECT_EQ(links.RecordCount(), 3);
  EXPECT_FALSE(links.RangeActive());
  EXPECT_TRUE(links.CanModify());
  catalog.Open();
  EXPECT_EQ(links.RecordCount(), 1);
  links.SetMasterFields("");
  EXPECT_EQ(links.RecordCount(), 3);
  EXPECT_EQ(links.KeyFieldCount(), 0);
  // With "ID" restored and the master on its last record (ID 2), the range is folder 2, which
  // holds "b" and "c".
  links.SetMasterFields("ID");
  catalog.Last();
  EXPECT_EQ(Column(links, "Name"), (std::vector<std::string>{"b", "c"}));
}

// "ID;Name" names two master fields, but ByFolderID has one key field, so only the first is
// compared: catalog 1 matches link "a" in folder 1.
TEST_F(MasterDataLinkTest, MoreMasterFieldsThanKeyFieldsCompareTheKeyFields) {
  Fill(2, {1, 2});
  TTinyTable& catalog = Cursor("Catalog");
  TTinyTable& links = Detail(catalog);
  links.SetMasterFields("ID;Name");
  EXPECT_EQ(links.KeyFieldCount(), 1);
  EXPECT_EQ(Column(links, "Name"), (std::vector<std::string>{"a"}));
}

// Changing the detail's index re-applies the range over the new index without reopening the
// cursor.
TEST_F(MasterDataLinkTest, IndexChangeAppliesTheRangeOverTheNewIndex) {
  Fill(2, {1, 2});
  TTinyTable& catalog = Cursor("Catalog");
  TTinyTable& links = Detail(catalog);
  catalog.Last();
  // On the primary index the master's ID 2 picks the link whose ID is 2.
  links.SetIndexName("");
  EXPECT_EQ(Column(links, "Name"), (std::vector<std::string>{"b"}));
  // Natural order has no index: the range cannot apply.
  TTinyTable& plain = Cursor("Plain", "", false);
  plain.SetMasterSource(&source_);
  plain.SetMasterFields("ID");
  plain.Open();
  AddNamed(plain, "x");
  EXPECT_FALSE(plain.RangeActive());
  EXPECT_EQ(plain.RecordCount(), 1);
}

// Making the catalog follow its own detail is refused as a cycle and leaves its MasterSource null;
// the same holds for a detail following a source over itself. An unknown master field raises an
// error and keeps the previous fields and range, so 1 link still shows.
TEST_F(MasterDataLinkTest, TheLinkRefusesCyclesAndUnknownFields) {
  Fill(1, {1});
  TTinyTable& catalog = Cursor("Catalog");
  TTinyTable& links = Detail(catalog);
  TDataSource linkSource;
  linkSource.SetDataSet(&links);
  EXPECT_EQ(ErrorOf([&] { catalog.SetMasterSource(&linkSource); }), "Circular datalinks are not allowed");
  EXPECT_EQ(catalog.MasterSource(), nullptr);
  EXPECT_EQ(ErrorOf([&] { links.SetMasterSource(&linkSource); }), "Circular datalinks are not allowed");
  EXPECT_EQ(ErrorOf([&] { links.SetMasterFields("Nope"); }), "Field 'Nope' not found");
  EXPECT_EQ(links.MasterFields(), "ID");
  EXPECT_EQ(links.RecordCount(), 1);
}

// ByFolderName has two key fields while the range uses one. A FindKey with two values raises
// KeyFieldCount to 2 and lands on "b". The later Refresh and filter toggle show the range as a and
// b, so the search did not narrow it.
TEST_F(MasterDataLinkTest, AKeySearchInsideTheRangeLeavesTheRangeAsItWas) {
  ASSERT_TRUE(db_->CreateIndex("PDF", "ByFolderName", {}, {"FolderID", "Name"}));
  Fill(2, {1, 1, 2});
  TTinyTable& catalog = Cursor("Catalog");
  source_.SetDataSet(&catalog);
  TTinyTable& links = Cursor("PDF", "ByFolderName", false);
  links.SetMasterSource(&source_);
  links.SetMasterFields("ID");
  links.Open();
  EXPECT_EQ(links.KeyFieldCount(), 1);
  ASSERT_TRUE(links.FindKey({TValue(int64_t{1}), TValue(std::string("b"))}));
  EXPECT_EQ(links.KeyFieldCount(), 2);
  EXPECT_EQ(links.FieldByName("Name")->AsString(), "b");
  links.Refresh();
  EXPECT_EQ(Column(links, "Name"), (std::vector<std::string>{"a", "b"}));
  links.SetFilter("Name <> 'a'");
  links.SetFiltered(true);
  links.SetFiltered(false);
  EXPECT_EQ(Column(links, "Name"), (std::vector<std::string>{"a", "b"}));
}

// SplitFieldNames splits on ';', trims the spaces around each name, drops empty pieces and keeps
// inner spaces, as in "First Name".
TEST(SplitFieldNamesTest, NamesAreTrimmedAndEmptyOnesSkipped) {
  const struct {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"", {}},
      {"ID", {"ID"}},
      {" ID ; Name", {"ID", "Name"}},
      {";;A;", {"A"}},
      {"First Name;B", {"First Name", "B"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitFieldNames(c.text), c.names) << c.text;
}

}  // namespace
}  // namespace davuzi
