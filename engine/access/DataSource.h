// Data source and data link: how one dataset follows another (master-detail) and how a view
// layer hears of state changes, scrolls and record changes. A dataset notifies its sources;
// a source notifies its links. A link sees its own window of BufferCount records within
// the dataset's record buffers; the dataset keeps as many buffers as its largest link asks.
#pragma once

#include <functional>
#include <vector>

#include "engine/access/Component.h"
#include "engine/access/DataSet.h"

namespace davuzi {

class TDataLink;

using TDataChangeEvent = std::function<void(TComponent* sender, TField* field)>;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataSet_; }
  // Raises "Circular datalinks are not allowed" when `dataSet` follows this source through
  // a chain of masters.
  void SetDataSet(TDataSet* dataSet);
  // A disabled source tells its links nothing and counts as inactive.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // The dataset's state, inactive without an enabled dataset.
  TDataSetState State() const;
  // True when `dataSet` reaches this source through its chain of masters.
  bool IsLinkedTo(TDataSet* dataSet) const;
  // Puts the dataset in edit mode when it is browsing.
  void Edit();

  TNotifyEvent OnStateChange;
  // The record changed (field null: the whole record or the window).
  TDataChangeEvent OnDataChange;
  TNotifyEvent OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent event, const void* info, int distance);
  void NotifyLinks(TDataEvent event, const void* info, int distance);
  // The dataset is going away: forget it without calling it back.
  void DataSetDestroyed();

  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const { return dataSource_ != nullptr ? dataSource_->DataSet() : nullptr; }
  // True while the source's dataset is open (and the source enabled).
  bool Active() const { return active_; }
  // True while the dataset edits or inserts.
  bool Editing() const { return editing_; }

  // Records this link shows at once; the dataset keeps at least that many buffers.
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int value);
  // Records of the window that hold a record (<= BufferCount).
  int RecordCount() const;
  // Position of the dataset's active record in this link's window; 0 while inactive.
  int ActiveRecord() const;
  // Makes row `value` of the window the dataset's active record, to read its fields; put
  // the old value back before anything else happens. REQUIRES: 0 <= value < RecordCount().
  void SetActiveRecord(int value);
  // Asks the dataset to edit; true when it is editing afterwards.
  bool Edit();
  // Calls UpdateData, ignoring the record-change notice that writing the fields raises.
  void UpdateRecord();

 protected:
  // Notices a derived link overrides; the base does nothing.
  virtual void ActiveChanged() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // The window moved by `distance` rows (negative: towards the start).
  virtual void DataSetScrolled(int distance) { (void)distance; DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  // `field` changed, or the whole record (null).
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void EditingChanged() {}
  // Write the control's values into the fields now.
  virtual void UpdateData() {}
  // The dataset is about to leave edit mode or move.
  virtual void CheckBrowseMode() {}

 private:
  friend class TDataSource;
  friend class TDataSet;

  void DataEvent(TDataEvent event, const void* info, int distance);
  void SetActive(bool value);
  void UpdateState();
  // Keeps the window inside the dataset's buffers and around its active record; returns
  // how far the window moved.
  int UpdateRange(int shift);

  TDataSource* dataSource_ = nullptr;
  int bufferCount_ = 1;
  int firstRecord_ = 0;
  bool active_ = false;
  bool editing_ = false;
  bool updating_ = false;
};

}  // namespace davuzi
