/*
 * Carries dataset notices to views. A dataset calls its sources' DataEvent, and each source caches
 * the state it derives and forwards the notice to its links. A link keeps a window of BufferCount
 * rows around the dataset's active record. SetDataSet and SetDataSource keep the pointers and
 * lists on both sides in step, and have the affected datasets recount their buffers.
 */
#include "engine/access/DataSource.h"

#include <algorithm>

namespace davuzi {

// ---------------------------------------------------------------- TDataSource

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

// Links are cleared directly rather than through SetDataSource, so none of them calls back into
// this dying source. The list is moved out first so that UpdateState handlers cannot change it
// mid-walk.
TDataSource::~TDataSource() {
  BeginDestroy();
  const std::vector<TDataLink*> links = std::move(links_);
  for (TDataLink* link : links) {
    link->dataSource_ = nullptr;
    link->UpdateState();
  }
  SetDataSet(nullptr);
}

TDataSetState TDataSource::State() const {
  return dataSet_ != nullptr && enabled_ ? dataSet_->State() : dsInactive;
}

// Example: C follows a source whose dataset is B, and B follows this source. From C the walk
// reaches this source in two steps and returns true. It returns false at a dataset that has no
// master.
bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
  while (dataSet != nullptr) {
    TDataSource* master = dataSet->DataSource();
    if (master == nullptr) return false;
    if (master == this) return true;
    dataSet = master->DataSet();
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet != nullptr && IsLinkedTo(dataSet)) DatabaseError(ComponentMessage(Name(), kSCircularDataLink));
  if (dataSet_ != nullptr) {
    // Cleared first, so the source already reads as detached while the dataset drops it.
    TDataSet* old = dataSet_;
    dataSet_ = nullptr;
    old->RemoveDataSource(this);
  }
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) dataSet_->AddDataSource(this);
  DataEvent(deUpdateState, nullptr, 0);
}

void TDataSource::DataSetDestroyed() {
  dataSet_ = nullptr;
  DataEvent(deUpdateState, nullptr, 0);
}

void TDataSource::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  DataEvent(deUpdateState, nullptr, 0);
}

void TDataSource::Edit() {
  if (State() == dsBrowse) dataSet_->Edit();
}

void TDataSource::NotifyLinks(TDataEvent event, const void* info, int distance) {
  // A handler may attach or detach links: iterate over a copy.
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links)
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, info, distance);
}

void TDataSource::DataEvent(TDataEvent event, const void* info, int distance) {
  // Passes even while disabled, since disabling is itself a state change (State() then reports
  // inactive). It reaches the links only when the derived state differs from the cached one.
  if (event == deUpdateState) {
    const TDataSetState state = State();
    if (state == state_) return;
    state_ = state;
    NotifyLinks(event, info, distance);
    if (OnStateChange) OnStateChange(this);
    return;
  }
  if (!enabled_ || state_ == dsInactive) return;
  NotifyLinks(event, info, distance);
  switch (event) {
    case deFieldChange: case deRecordChange: case deDataSetChange: case deDataSetScroll: case deLayoutChange:
      if (OnDataChange) OnDataChange(this, event == deFieldChange ? static_cast<TField*>(const_cast<void*>(info)) : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- TDataLink

TDataLink::~TDataLink() { SetDataSource(nullptr); }

// The old dataset recounts after the link leaves, since the largest BufferCount may have gone with
// it. The new dataset recounts after the link is listed, so its count is included, and only then
// does UpdateState place the window.
void TDataLink::SetDataSource(TDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_ != nullptr) {
    TDataSource* old = dataSource_;
    auto& links = old->links_;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
    dataSource_ = nullptr;
    UpdateState();
    if (old->dataSet_ != nullptr) old->dataSet_->UpdateBufferCount();
  }
  if (source != nullptr) {
    dataSource_ = source;
    source->links_.push_back(this);
    if (source->dataSet_ != nullptr) source->dataSet_->UpdateBufferCount();
    UpdateState();
  }
}

void TDataLink::UpdateState() {
  const TDataSetState state = dataSource_ != nullptr ? dataSource_->State() : dsInactive;
  SetActive(state != dsInactive);
  const bool editing = state == dsEdit || state == dsInsert;
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  firstRecord_ = 0;
  if (value) UpdateRange(0);
  ActiveChanged();
}

// Example: 5 buffers, start 0, shift 0, active record 7 of 10 gives first = 7 - 5 + 1 = 3; the cap
// max(0, 10 - 5) = 5 leaves 3, and 3 is returned. The return is measured from start plus shift, so
// it reports only this method's adjustment.
int TDataLink::UpdateRange(int shift) {
  const TDataSet* dataSet = DataSet();
  const int before = firstRecord_ + shift;
  int first = before;
  const int active = dataSet->activeRecord_;
  if (active > first + bufferCount_ - 1) first = active - bufferCount_ + 1;
  if (active < first) first = active;
  // Show as many records as the buffers hold: no empty rows after the end while there are
  // records before the window.
  first = std::min(first, std::max(0, dataSet->recordCount_ - bufferCount_));
  first = std::max(first, 0);
  firstRecord_ = first;
  return first - before;
}

void TDataLink::DataEvent(TDataEvent event, const void* info, int distance) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange: case deRecordChange:
      // updating_ is set during UpdateRecord, so the field writes made by UpdateData don't echo
      // back here.
      if (!updating_) RecordChanged(static_cast<TField*>(const_cast<void*>(info)));
      break;
    case deDataSetChange: case deDataSetScroll: case deLayoutChange: {
      // In dsSetKey the window stays put and a scroll of 0 is reported.
      const int moved = dataSource_->State() == dsSetKey ? 0 : UpdateRange(distance);
      if (event == deDataSetChange) DataSetChanged();
      else if (event == deDataSetScroll) DataSetScrolled(moved);
      else LayoutChanged();
      break;
    }
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    default: break;
  }
}

void TDataLink::SetBufferCount(int value) {
  value = std::max(value, 1);
  if (value == bufferCount_) return;
  bufferCount_ = value;
  if (!active_) return;
  // The window is fitted before the dataset recounts its buffers and again afterwards, against
  // whatever buffers it holds then.
  UpdateRange(0);
  DataSet()->UpdateBufferCount();
  UpdateRange(0);
}

int TDataLink::RecordCount() const {
  if (!active_) return 0;
  return std::clamp(DataSet()->recordCount_ - firstRecord_, 0, bufferCount_);
}

int TDataLink::ActiveRecord() const { return active_ ? DataSet()->activeRecord_ - firstRecord_ : 0; }

void TDataLink::SetActiveRecord(int value) {
  if (!active_ || value < 0 || value >= RecordCount())
    DatabaseError(FormatText("Record index %d out of range", {std::to_string(value)}));
  // Rows are counted within the window; adding the window start gives the dataset's record index.
  DataSet()->activeRecord_ = value + firstRecord_;
}

bool TDataLink::Edit() {
  if (dataSource_ != nullptr) dataSource_->Edit();
  return editing_;
}

void TDataLink::UpdateRecord() {
  TFlagGuard guard(updating_);
  UpdateData();
}

}  // namespace davuzi
