// Tests of data sources and data links: what a link is told through a session of a
// dataset, the source's own events, disabled sources and controls, the circular-link check
// and lifetimes in either order.
#include "engine/access/DataSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/DataSetFixture.h"
#include "tests/support/ErrorText.h"

namespace davuzi {
namespace {

using testing::ErrorOf;
using testing::MakeNames;
using testing::TLinkedNames;
using testing::TLogLink;
using Log = std::vector<std::string>;

// Each step starts from a cleared log, so the comparison covers exactly the notifications that one
// dataset call sends to the link, and in what order.
TEST(DataSource, LinkHearsStateChangesScrollsAndRecordChanges) {
  TLinkedNames linked(3, 1);
  auto& dataSet = linked.DataSet;
  TLogLink& link = linked.Link;
  EXPECT_FALSE(link.Active());
  dataSet->Open();
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(link.Log, Log{"active"});

  // The expected logs fix the order: every browse-level call sends "check browse" first, and Post
  // asks for pending edits ("update data") before leaving edit mode. Entering edit reports the
  // whole record as "*", while setting one field reports only that field's name.
  struct Step {
    const char* name;
    std::function<void()> action;
    Log expected;
  } steps[] = {
      {"next", [&] { dataSet->Next(); }, {"check browse", "scrolled 1"}},
      {"edit", [&] { dataSet->Edit(); }, {"check browse", "editing", "record *"}},
      {"set field", [&] { dataSet->FieldByName("Name")->SetAsString("x"); }, {"record Name"}},
      {"post", [&] { dataSet->Post(); }, {"update data", "check browse", "not editing", "changed"}},
      {"insert", [&] { dataSet->Insert(); }, {"check browse", "editing", "changed"}},
      {"cancel", [&] { dataSet->Cancel(); }, {"check browse", "not editing", "changed"}},
      {"last", [&] { dataSet->Last(); }, {"check browse", "changed"}},
      {"close", [&] { dataSet->Close(); }, {"inactive"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    link.Log.clear();
    step.action();
    EXPECT_EQ(link.Log, step.expected);
    // Editing() must be true exactly in dsEdit and dsInsert, so it turns on at edit and insert and
    // off at post, cancel and close.
    EXPECT_EQ(link.Editing(), dataSet->State() == dsEdit || dataSet->State() == dsInsert);
  }
}

TEST(DataSource, SourceEventsFollowTheDataSetUnlessDisabled) {
  // Declared first: the source's handlers still log while the dataset goes away.
  Log log;
  auto dataSet = MakeNames(3);
  TDataSource source;
  source.SetName("Src");
  // Each handler reads State() at the moment it fires, so the log records, as an integer, the
  // state being entered.
  source.OnStateChange = [&](TComponent*) { log.push_back("state " + std::to_string(source.State())); };
  source.OnDataChange = [&](TComponent*, TField* field) { log.push_back("data " + (field ? field->FieldName() : std::string("*"))); };
  source.OnUpdateData = [&](TComponent*) { log.push_back("update"); };
  source.SetDataSet(dataSet.get());
  EXPECT_EQ(source.State(), dsInactive);
  dataSet->Open();
  dataSet->Next();
  source.Edit();
  dataSet->FieldByName("ID")->SetAsInteger(20);
  dataSet->Post();
  // Edit logs state 2 and a whole-record change. Setting ID logs only that field. Post first asks
  // for edits ("update"), then returns to state 1 with another whole-record change.
  EXPECT_EQ(log, (Log{"state 1", "data *", "state 2", "data *", "data ID", "update", "state 1", "data *"}));

  TLogLink link;
  link.SetDataSource(&source);
  log.clear();
  link.Log.clear();
  // Disabling reports dsInactive to the link and to the source's own state handler, even though
  // the dataset stays open.
  source.SetEnabled(false);
  EXPECT_EQ(source.State(), dsInactive);
  EXPECT_FALSE(link.Active());
  // Scrolling while disabled reaches neither the link nor the handlers: both logs hold only the
  // one entry from disabling.
  dataSet->Next();
  EXPECT_EQ(link.Log, Log{"inactive"});
  EXPECT_EQ(log, Log{"state 0"});
  source.SetEnabled(true);
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(link.ActiveRecord(), 0);
}

TEST(DataSource, DisabledControlsGetOneChangeWhenEnabledAgain) {
  TLinkedNames linked(5, 1);
  auto& dataSet = linked.DataSet;
  TLogLink& link = linked.Link;
  dataSet->Open();
  link.Log.clear();
  // Disabling nests: two calls need two EnableControls before anything is sent.
  dataSet->DisableControls();
  dataSet->DisableControls();
  dataSet->Next();
  dataSet->Edit();
  dataSet->FieldByName("Name")->SetAsString("quiet");
  dataSet->Post();
  dataSet->EnableControls();
  // Nothing reaches the link while disabled, not even the request to write its edits.
  EXPECT_TRUE(link.Log.empty());
  link.Log.clear();
  // The last EnableControls sends one "changed" that stands for the scroll, the edit and the post
  // together.
  dataSet->EnableControls();
  EXPECT_EQ(link.Log, Log{"changed"});
  EXPECT_FALSE(dataSet->ControlsDisabled());
  // Enabling without a change since disabling sends nothing.
  link.Log.clear();
  dataSet->DisableControls();
  dataSet->EnableControls();
  EXPECT_TRUE(link.Log.empty());
}

TEST(DataSource, LinkWritesItsEditsWhenTheRecordIsPosted) {
  auto dataSet = MakeNames(2);
  TDataSource source;
  source.SetDataSet(dataSet.get());
  TLogLink link;
  // The handler runs when Post asks the link for its edits, and it writes into the record being
  // posted.
  link.OnUpdateData = [&] { dataSet->FieldByName("Name")->SetAsString("from view"); };
  link.SetDataSource(&source);
  dataSet->Open();
  EXPECT_TRUE(link.Edit());
  dataSet->Post();
  EXPECT_EQ(dataSet->Column(1), (Log{"from view", "r2"}));
  // Writing from UpdateData does not echo back as a record change.
  EXPECT_EQ(std::count(link.Log.begin(), link.Log.end(), "record Name"), 0);
}

TEST(DataSource, CircularLinksAreRefused) {
  auto master = MakeNames(1);
  auto detail = MakeNames(1);
  TDataSource masterSource, detailSource;
  masterSource.SetName("MasterSrc");
  detailSource.SetName("DetailSrc");
  masterSource.SetDataSet(master.get());
  detail->Master = &masterSource;
  EXPECT_FALSE(master->IsLinkedTo(&detailSource));
  detailSource.SetDataSet(detail.get());
  EXPECT_TRUE(detail->IsLinkedTo(&detailSource));
  // The master may not follow its detail's source (what a MasterSource setter checks).
  EXPECT_TRUE(master->IsLinkedTo(&detailSource));
  EXPECT_FALSE(detail->IsLinkedTo(nullptr));
  // The master following its own detail would close a loop.
  master->Master = &detailSource;
  TDataSource third;
  third.SetName("Third");
  // Clearing succeeds and the re-attach throws, so the source is left with no dataset.
  EXPECT_EQ(ErrorOf([&] { masterSource.SetDataSet(nullptr); masterSource.SetDataSet(master.get()); }),
            "MasterSrc: Circular datalinks are not allowed");
  EXPECT_EQ(masterSource.DataSet(), nullptr);
  // A dataset that follows a source cannot be that source's dataset.
  auto self = MakeNames(1);
  // The shortest loop: self follows third, so third may not hold self.
  self->Master = &third;
  EXPECT_EQ(ErrorOf([&] { third.SetDataSet(self.get()); }), "Third: Circular datalinks are not allowed");
  // The sources are declared after the datasets and are destroyed first, so the Master pointers
  // are cleared before that happens.
  master->Master = nullptr;
  detail->Master = nullptr;
}

TEST(DataSource, LinksSourcesAndDataSetsMayGoInAnyOrder) {
  {
    auto dataSet = MakeNames(2);
    auto source = std::make_unique<TDataSource>();
    TLogLink link;
    link.SetDataSource(source.get());
    source->SetDataSet(dataSet.get());
    dataSet->Open();
    // Destroying the dataset first deactivates the link and leaves the source with no dataset.
    dataSet.reset();
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(source->DataSet(), nullptr);
    source.reset();
    EXPECT_EQ(link.DataSource(), nullptr);
  }
  {
    auto dataSet = MakeNames(4);
    TDataSource source;
    source.SetDataSet(dataSet.get());
    dataSet->Open();
    auto link = std::make_unique<TLogLink>();
    link->SetBufferCount(3);
    link->SetDataSource(&source);
    // A link asking for 3 buffers grows the dataset's buffers to 3, and with 4 records all 3 rows
    // fill.
    EXPECT_EQ(dataSet->BufferCount(), 3);
    EXPECT_EQ(link->RecordCount(), 3);
    link.reset();
    // Freeing the link shrinks the buffers back to 1 and keeps the first record, ID 1, current.
    EXPECT_EQ(dataSet->BufferCount(), 1);
    EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 1);
  }
}

TEST(DataSource, LinkWindowNeverShowsMoreThanTheRecords) {
  // The window is capped by the two records in the dataset.
  TLinkedNames linked(2, 5);
  auto& dataSet = linked.DataSet;
  TLogLink& link = linked.Link;
  dataSet->Open();
  EXPECT_EQ(link.RecordCount(), 2);
  EXPECT_EQ(link.Window(), "1* 2");
  dataSet->Last();
  EXPECT_EQ(link.Window(), "1 2*");
  // Valid indices run from 0 to RecordCount - 1, here 0 and 1.
  EXPECT_EQ(ErrorOf([&] { link.SetActiveRecord(2); }), "Record index 2 out of range");
  dataSet->Close();
  EXPECT_EQ(link.RecordCount(), 0);
}

}  // namespace
}  // namespace davuzi
