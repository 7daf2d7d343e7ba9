// A small in-memory dataset of (ID integer, Name string) records and a data link that logs
// what it is told, shared by the dataset-layer tests.
#pragma once

#include <string>
#include <vector>

#include "engine/access/DataSource.h"
#include "engine/storage/FieldValue.h"
#include "tests/support/MemoryDataSet.h"

namespace davuzi::testing {

inline std::vector<uint8_t> IntegerValue(int32_t value) {
  std::vector<uint8_t> bytes(4);
  StoreSlot(bytes.data(), value);
  return bytes;
}

inline std::vector<uint8_t> TextValue(std::string_view text, int32_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1);
  StoreTextValue(bytes.data(), bytes.size(), text);
  return bytes;
}

// Records ID = 1..count with Name "r<ID>", named "M".
inline std::unique_ptr<TMemoryDataSet> MakeNames(int count) {
  auto dataSet = std::make_unique<TMemoryDataSet>(std::vector<TFieldDef>{{"ID", ftInteger, 0, true}, {"Name", ftString, 20, false}});
  dataSet->SetName("M");
  for (int i = 1; i <= count; ++i)
    dataSet->Rows.push_back(dataSet->MakeRow({IntegerValue(i), TextValue("r" + std::to_string(i), 20)}));
  return dataSet;
}

// The IDs from the first record to the end, leaving the dataset after its last record.
inline std::vector<int> Ids(TDataSet& dataSet) {
  std::vector<int> ids;
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) ids.push_back(dataSet.FieldByName("ID")->AsInteger());
  return ids;
}

// Logs every notice of the link base, one text per notice.
class TLogLink : public TDataLink {
 public:
  std::vector<std::string> Log;
  std::function<void()> OnUpdateData;

  // The IDs the window shows, row by row, and the active row marked with '*'.
  std::string Window() {
    std::string text;
    const int active = ActiveRecord();
    for (int row = 0; row < RecordCount(); ++row) {
      SetActiveRecord(row);
      text += (text.empty() ? "" : " ") + std::to_string(DataSet()->FieldByName("ID")->AsInteger()) + (row == active ? "*" : "");
    }
    if (RecordCount() > 0) SetActiveRecord(active);
    return text;
  }

 protected:
  void ActiveChanged() override { Log.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { Log.push_back("changed"); }
  void DataSetScrolled(int distance) override { Log.push_back("scrolled " + std::to_string(distance)); }
  void LayoutChanged() override { Log.push_back("layout"); }
  void RecordChanged(TField* field) override { Log.push_back("record " + (field != nullptr ? field->FieldName() : std::string("*"))); }
  void EditingChanged() override { Log.push_back(Editing() ? "editing" : "not editing"); }
  void UpdateData() override {
    Log.push_back("update data");
    if (OnUpdateData) OnUpdateData();
  }
  void CheckBrowseMode() override { Log.push_back("check browse"); }
};

// MakeNames(count) followed by a source and a link of `bufferCount` rows; not yet open.
// Members go in reverse order: the link first, the dataset last.
struct TLinkedNames {
  TLinkedNames(int count, int bufferCount) : DataSet(MakeNames(count)) {
    Source.SetDataSet(DataSet.get());
    Link.SetBufferCount(bufferCount);
    Link.SetDataSource(&Source);
  }
  std::unique_ptr<TMemoryDataSet> DataSet;
  TDataSource Source;
  TLogLink Link;
};

}  // namespace davuzi::testing
