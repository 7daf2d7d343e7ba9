// A randomized, seeded model check of TTinyTableIO: two connections to one file append,
// change, delete and read records while a plain in-test model says what every live record,
// every index order and the auto-increment counter must be.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/TinyTableIO.h"
#include "tests/support/TableFixture.h"

namespace davuzi::testing {
namespace {

// Fields of table "M" and its order lists (list k + 1 belongs to index k).
constexpr int kId = 0, kName = 1, kNum = 2, kCode = 3, kNote = 4;
constexpr int kFieldCount = 5;
constexpr int kNameSize = 12, kCodeSize = 6;
constexpr int kListNatural = 0, kListId = 1, kListName = 2, kListNum = 3, kListCode = 4;

struct TRow {
  int32_t Id = 0;
  std::string Name;
  int32_t Num = 0;
  std::string Code;
  std::string Note;
  bool Live = true;
};

// The engine's text order for the texts this test uses (ASCII letters and digits): by
// letters and digits regardless of case first; with case, lower case before upper case at
// the first position that differs only in case.
std::string Folded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}
int CompareText(const std::string& left, const std::string& right, bool caseInsensitive) {
  const int primary = Folded(left).compare(Folded(right));
  if (primary != 0 || caseInsensitive) return primary < 0 ? -1 : primary > 0 ? 1 : 0;
  for (size_t i = 0; i < left.size(); ++i)
    if (left[i] != right[i]) return std::islower(static_cast<unsigned char>(left[i])) ? -1 : 1;
  return 0;
}

// Key order of each index list: negative when `a` must come before `b`, 0 for equal keys.
int CompareByList(int list, const TRow& a, const TRow& b) {
  switch (list) {
    case kListId: return a.Id < b.Id ? -1 : a.Id > b.Id ? 1 : 0;
    case kListName: return CompareText(a.Name, b.Name, true);
    case kListNum: return a.Num > b.Num ? -1 : a.Num < b.Num ? 1 : 0;  // descending
    case kListCode: return CompareText(a.Code, b.Code, false);
    default: return 0;
  }
}

struct TRunOptions {
  bool Encrypt = false;
  bool CRC32 = false;
  uint32_t Seed = 1;
  int Operations = 3000;
};

class TableModelTest : public TTableFixture {
 protected:
  void Run(const TRunOptions& run) {
    CreateModelDatabase(run);
    otherIo_ = OpenConnection();
    connections_[0] = OpenTable("M");
    connections_[1] = OpenTable("M", otherIo_.get());
    random_.seed(run.Seed);

    for (int step = 0; step < run.Operations; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      TTinyTableIO& table = *connections_[Pick(2)];
      const int live = LiveCount();
      const int roll = Pick(100);
      const int deleteShare = live > 60 ? 35 : live > 20 ? 20 : 8;
      // Every write brings its connection up to date with the file first; a read may not.
      bool upToDate = true;
      if (live == 0 || roll < 42)
        Append(table);
      else if (roll < 42 + deleteShare)
        Delete(table);
      else if (roll < 90)
        Modify(table);
      else
        upToDate = ReadOne(table);
      if (HasFailure()) return;
      if (upToDate) CheckOrders(table);
      if (upToDate && step % 5 == 4) CheckRecords(table);
      if (step % 300 == 299) CheckWholeFile();
      if (HasFailure()) return;
    }
    CheckWholeFile();
    // The run went past the first record-table and index chunks.
    EXPECT_GT(static_cast<int>(rows_.size()), 1024);
  }

 private:
  void CreateModelDatabase(const TRunOptions& run) {
    TDavuZIFileIO creator;
    const std::string password = run.Encrypt ? "model password" : "";
    ASSERT_TRUE(creator.CreateDatabase(file_, true, 1, "ZIP", run.Encrypt, run.Encrypt ? "Blowfish" : "", password,
                                       run.CRC32));
    options_ = {.Compress = true, .Encrypt = run.Encrypt, .Password = password, .CRC32 = run.CRC32};
    io_ = OpenConnection();
    CreateTable("M", {FieldItem("ID", ftAutoInc, 0, 0), FieldItem("Name", ftString, kNameSize, 0),
                      FieldItem("Num", ftInteger, 0, 0), FieldItem("Code", ftString, kCodeSize, 0),
                      FieldItem("Note", ftMemo, 0, 0)});
    CreateIndex("M", "ByName", {tiCaseInsensitive}, {"Name"});
    CreateIndex("M", "ByNum", {tiDescending}, {"Num"});
    CreateIndex("M", "ByCode", {tiUnique}, {"Code"});
  }

  // ---- Random values ----
  int Pick(int count) { return static_cast<int>(random_() % static_cast<uint32_t>(count)); }
  bool Chance(int percent) { return Pick(100) < percent; }
  std::string RandomName() {
    // Few letters in both cases, so equal and case-variant names are common; now and then
    // one longer than the field, which is stored cut.
    static const char kLetters[] = "aAbB";
    const int length = Chance(4) ? kNameSize + 1 + Pick(4) : Pick(4);
    std::string name;
    for (int i = 0; i < length; ++i) name += kLetters[Pick(4)];
    return name;
  }
  std::string RandomCode() {
    std::string code = Chance(50) ? "c" : "C";
    for (int i = 0; i < 3; ++i) code += static_cast<char>('0' + Pick(10));
    return code;
  }
  std::string RandomNote() {
    const int kind = Pick(10);
    if (kind == 0) return "";
    if (kind <= 2) return std::string(static_cast<size_t>(200 + Pick(3000)), static_cast<char>('a' + Pick(26)));
    std::string note(static_cast<size_t>(1 + Pick(180)), ' ');
    for (char& c : note) c = static_cast<char>(' ' + Pick(95));
    return note;
  }
  int32_t RandomNum() { return Pick(9) - 4; }
  // A live record other than `except`, or nullopt when there is none.
  std::optional<int32_t> OtherLiveRecord(int32_t except) {
    std::vector<int32_t> candidates;
    for (size_t r = 0; r < rows_.size(); ++r)
      if (rows_[r].Live && static_cast<int32_t>(r) != except) candidates.push_back(static_cast<int32_t>(r));
    if (candidates.empty()) return std::nullopt;
    return candidates[static_cast<size_t>(Pick(static_cast<int>(candidates.size())))];
  }
  // An explicit ID: another live record's (a clash), one above the counter, or a free one
  // at or below it (negative ones too).
  int32_t RandomExplicitId(int32_t except) {
    const int kind = Pick(10);
    if (kind < 4)
      if (auto other = OtherLiveRecord(except)) return rows_[static_cast<size_t>(*other)].Id;
    if (kind < 7) return counter_ + 1 + Pick(5);
    const int32_t value = Pick(counter_ + 5) - 4;
    return value == 0 ? -5 : value;
  }
  // A position in the connection's list 0, which may be behind the file; now and then one
  // whose record the other connection has deleted meanwhile.
  int PickPosition(const TTinyTableIO& table) {
    const TOrderList& list = table.OrderList(0);
    if (Chance(30)) {
      std::vector<int> gone;
      for (size_t i = 0; i < list.size(); ++i)
        if (!rows_[static_cast<size_t>(list[i].RecordNo)].Live) gone.push_back(static_cast<int>(i));
      if (!gone.empty()) return gone[static_cast<size_t>(Pick(static_cast<int>(gone.size())))];
    }
    return Pick(static_cast<int>(list.size()));
  }
  std::string RandomCodeFor(int32_t except) {
    if (Chance(20))
      if (auto other = OtherLiveRecord(except)) return rows_[static_cast<size_t>(*other)].Code;
    return RandomCode();
  }

  // ---- What the model expects ----
  int LiveCount() const {
    return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const TRow& row) { return row.Live; }));
  }
  // The unique error a record with these values meets among the other live records ("" for
  // none); the primary index comes first, as it is index 0.
  std::string UniqueClash(const TRow& row, int32_t self, bool idChecked, bool codeChecked) const {
    for (size_t r = 0; r < rows_.size(); ++r)
      if (rows_[r].Live && static_cast<int32_t>(r) != self && idChecked && rows_[r].Id == row.Id)
        return "Invalid unique field value '" + std::to_string(row.Id) + "'";
    for (size_t r = 0; r < rows_.size(); ++r)
      if (rows_[r].Live && static_cast<int32_t>(r) != self && codeChecked && rows_[r].Code == row.Code)
        return "Invalid unique field value '" + row.Code + "'";
    return "";
  }

  // ---- Operations ----
  void Append(TTinyTableIO& table) {
    TTestRecord record(table);
    TRow row;
    const int32_t givenId = Chance(15) ? RandomExplicitId(-1) : 0;
    row.Name = RandomName();
    row.Num = RandomNum();
    row.Code = RandomCodeFor(-1);
    row.Note = RandomNote();
    record.SetInt(kId, givenId).SetText(kName, row.Name).SetInt(kNum, row.Num).SetText(kCode, row.Code);
    record.SetBlob(kNote, row.Note);
    row.Name = row.Name.substr(0, kNameSize);
    row.Id = givenId;
    const std::string clash = UniqueClash(row, -1, givenId != 0, true);

    std::vector<std::vector<int32_t>> lists = ListCopies(table);
    const int64_t generation = table.LoadGeneration();
    const int64_t writes = env_.Writes;
    std::vector<std::array<int32_t, 3>> calls;
    const std::string error = ErrorOf([&] {
      table.AppendRecord(record.Buffers(), Chance(5), [&](int k, int position, const TOrderEntry& entry) {
        calls.push_back({k, position, entry.RecordNo});
      });
    });
    ASSERT_EQ(error, clash) << "append " << givenId << " '" << row.Code << "'";
    if (!clash.empty()) {
      EXPECT_EQ(record.Int(kId), givenId);
      EXPECT_EQ(env_.Writes, writes) << "a refused append wrote to the file";
      return;
    }
    row.Id = givenId == 0 ? counter_ + 1 : givenId;
    counter_ = std::max(counter_, row.Id);
    EXPECT_EQ(record.Int(kId), row.Id);
    rows_.push_back(row);
    ASSERT_FALSE(table.OrderList(0).empty());
    EXPECT_EQ(table.OrderList(0).back().RecordNo, static_cast<int32_t>(rows_.size()) - 1);
    // A connection that did not reload keeps its copies in step through the hook alone.
    if (table.LoadGeneration() == generation) {
      for (const auto& [k, position, recordNo] : calls) {
        std::vector<int32_t>& list = lists[static_cast<size_t>(k + 1)];
        if (k < 0)
          list.push_back(recordNo);
        else
          list.insert(list.begin() + position, recordNo);
      }
      EXPECT_EQ(lists, ListCopies(table)) << "append hook";
    }
  }

  void Modify(TTinyTableIO& table) {
    if (table.OrderList(0).empty()) return Append(table);
    const int position = PickPosition(table);
    const int32_t recordNo = table.OrderList(0)[static_cast<size_t>(position)].RecordNo;
    TRow& current = rows_[static_cast<size_t>(recordNo)];
    TRow row = current;
    TTestRecord record(table);
    const bool readFirst = Chance(40);
    if (readFirst) table.ReadRecord(record.Buffers(), 0, position);
    bool idWritten = false, codeWritten = false;
    for (int f = 0; f < kFieldCount; ++f) {
      const bool active = Chance(60);
      record.SetActive(f, active);
      if (!active) continue;
      // After a read an active field may go back unchanged (a blob left unread keeps its value).
      if (readFirst && Chance(50)) {
        if (f == kId) idWritten = true;
        if (f == kCode) codeWritten = true;
        continue;
      }
      switch (f) {
        case kId: {
          const int32_t id = Chance(40) ? 0 : Chance(30) ? current.Id : RandomExplicitId(recordNo);
          record.SetInt(kId, id);
          if (id != 0) {
            row.Id = id;
            idWritten = true;
          }
          break;
        }
        case kName:
          row.Name = RandomName();
          record.SetText(kName, row.Name);
          row.Name = row.Name.substr(0, kNameSize);
          break;
        case kNum:
          row.Num = RandomNum();
          record.SetInt(kNum, row.Num);
          break;
        case kCode:
          row.Code = RandomCodeFor(recordNo);
          record.SetText(kCode, row.Code);
          codeWritten = true;
          break;
        case kNote:
          row.Note = RandomNote();
          record.SetBlob(kNote, row.Note);
          break;
      }
    }
    const std::string expected = current.Live ? UniqueClash(row, recordNo, idWritten, codeWritten) : "";
    const bool refused = !current.Live || !expected.empty();

    std::vector<std::vector<int32_t>> lists = ListCopies(table);
    const int64_t generation = table.LoadGeneration();
    const int64_t writes = env_.Writes;
    std::vector<std::array<int, 3>> calls;
    const std::string error = ErrorOf([&] {
      table.ModifyRecord(
          record.Buffers(), position, [&](int k, int from, int to) { calls.push_back({k, from, to}); }, Chance(5));
    });
    if (!current.Live) {
      ASSERT_NE(error, "") << "change of record " << recordNo << ", deleted by the other connection";
    } else {
      ASSERT_EQ(error, expected) << "change of record " << recordNo;
    }
    if (refused) {
      EXPECT_EQ(env_.Writes, writes) << "a refused change wrote to the file";
      return;
    }
    counter_ = std::max(counter_, row.Id);
    current = row;
    if (table.LoadGeneration() == generation) {
      for (const auto& [k, from, to] : calls) {
        std::vector<int32_t>& list = lists[static_cast<size_t>(k + 1)];
        const int32_t moved = list[static_cast<size_t>(from)];
        list.erase(list.begin() + from);
        list.insert(list.begin() + to, moved);
      }
      EXPECT_EQ(lists, ListCopies(table)) << "change hook";
    }
  }

  void Delete(TTinyTableIO& table) {
    if (table.OrderList(0).empty()) return Append(table);
    const int position = PickPosition(table);
    const int32_t recordNo = table.OrderList(0)[static_cast<size_t>(position)].RecordNo;
    TRow& row = rows_[static_cast<size_t>(recordNo)];
    const int64_t writes = env_.Writes;
    const std::string error = ErrorOf([&] { table.DeleteRecord(position, Chance(5)); });
    if (!row.Live) {
      ASSERT_NE(error, "") << "delete of record " << recordNo << ", deleted by the other connection";
      EXPECT_EQ(env_.Writes, writes) << "a refused delete wrote to the file";
      return;
    }
    ASSERT_EQ(error, "") << "delete of record " << recordNo;
    row.Live = false;
  }

  // A read: either after a reload, all records, or one record through the list as it is;
  // blocks never move, so even a list behind the file reads the current values. Returns
  // whether the connection was brought up to date.
  bool ReadOne(TTinyTableIO& table) {
    if (Chance(50) || table.OrderList(0).empty()) {
      table.LoadOrderList(0, true);
      CheckRecords(table);
      return true;
    }
    const int list = Pick(table.OrderListCount());
    if (table.OrderList(list).empty()) return false;
    const int position = Pick(static_cast<int>(table.OrderList(list).size()));
    TTestRecord record(table);
    table.ReadRecord(record.Buffers(), list, position);
    ExpectRecord(record, table.OrderList(list)[static_cast<size_t>(position)].RecordNo);
    return false;
  }

  // ---- Checks ----
  static std::vector<std::vector<int32_t>> ListCopies(const TTinyTableIO& table) {
    std::vector<std::vector<int32_t>> lists;
    for (int k = 0; k < table.OrderListCount(); ++k) lists.push_back(RecordNos(table.OrderList(k)));
    return lists;
  }

  void ExpectRecord(TTestRecord& record, int32_t recordNo) {
    const TRow& row = rows_[static_cast<size_t>(recordNo)];
    EXPECT_EQ(record.Int(kId), row.Id) << "record " << recordNo;
    EXPECT_EQ(record.Text(kName), row.Name) << "record " << recordNo;
    EXPECT_EQ(record.Int(kNum), row.Num) << "record " << recordNo;
    EXPECT_EQ(record.Text(kCode), row.Code) << "record " << recordNo;
    EXPECT_TRUE(record.Blob(kNote) == row.Note) << "note of record " << recordNo;
  }

  // The connection's lists against the model: list 0 exactly, every index list the live
  // records in key order (equal keys in any order), and the header's counts.
  void CheckOrders(const TTinyTableIO& table) {
    std::vector<int32_t> liveNos;
    for (size_t r = 0; r < rows_.size(); ++r)
      if (rows_[r].Live) liveNos.push_back(static_cast<int32_t>(r));
    ASSERT_EQ(table.OrderListCount(), 5);
    ASSERT_EQ(RecordNos(table.OrderList(kListNatural)), liveNos);
    for (int k = kListId; k <= kListCode; ++k) {
      std::vector<int32_t> order = RecordNos(table.OrderList(k));
      for (size_t i = 1; i < order.size(); ++i) {
        const TRow& previous = rows_[static_cast<size_t>(order[i - 1])];
        const TRow& next = rows_[static_cast<size_t>(order[i])];
        ASSERT_LE(CompareByList(k, previous, next), 0)
            << "list " << k << " records " << order[i - 1] << ", " << order[i] << " at " << i;
      }
      std::sort(order.begin(), order.end());
      ASSERT_EQ(order, liveNos) << "list " << k;
    }
    EXPECT_EQ(table.TableHeader().RecordTotal, static_cast<int32_t>(rows_.size()));
    EXPECT_EQ(table.TableHeader().AutoIncCounter, counter_);
  }

  // Every live record read back through list 0, its note included; IDs unique.
  void CheckRecords(TTinyTableIO& table) {
    std::set<int32_t> ids;
    const TOrderList& list = table.OrderList(0);
    for (size_t position = 0; position < list.size(); ++position) {
      TTestRecord record(table);
      table.ReadRecord(record.Buffers(), 0, static_cast<int>(position));
      ExpectRecord(record, list[position].RecordNo);
      EXPECT_TRUE(ids.insert(record.Int(kId)).second) << "ID " << record.Int(kId) << " twice";
    }
  }

  // Both connections brought up to date and a third, fresh load agree with the model and
  // with each other; the file is sound.
  void CheckWholeFile() {
    auto freshIo = OpenConnection();
    TTinyTableIO fresh(freshIo.get(), "M");
    fresh.Open();
    CheckOrders(fresh);
    CheckRecords(fresh);
    for (auto& connection : connections_) {
      connection->LoadOrderList(0, true);
      CheckOrders(*connection);
      EXPECT_EQ(ListCopies(*connection), ListCopies(fresh));
    }
    EXPECT_EQ(IntegrityProblems(), "");
  }

  std::unique_ptr<TDavuZIFileIO> otherIo_;
  std::unique_ptr<TTinyTableIO> connections_[2];
  std::mt19937 random_;
  std::vector<TRow> rows_;  // by record number, deleted ones included
  int32_t counter_ = 0;
};

TEST_F(TableModelTest, CompressedTableFollowsTheModelAcrossTwoConnections) {
  Run({.Encrypt = false, .CRC32 = false, .Seed = 20240611, .Operations = 4500});
}

TEST_F(TableModelTest, EncryptedVerifiedTableFollowsTheModelAcrossTwoConnections) {
  Run({.Encrypt = true, .CRC32 = true, .Seed = 77, .Operations = 4500});
}

}  // namespace
}  // namespace davuzi::testing
