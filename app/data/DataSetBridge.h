// The one bridge between the dataset world and Qt's: a data link on a table cursor that turns
// the dataset's notices (opened or closed, moved, changed, edit state) into Qt signals that
// item models listen to. The cursor stays the source of truth.
#pragma once

#include <QObject>

#include "engine/access/DataSource.h"

namespace folivo {

class TDataSetBridge : public QObject, public davuzi::TDataLink {
  Q_OBJECT
 public:
  explicit TDataSetBridge(QObject* parent = nullptr);
  ~TDataSetBridge() override;

  // Follows `dataSet` (null: none).
  void SetDataSet(davuzi::TDataSet* dataSet);

 signals:
  // The dataset opened or closed.
  void ActivityChanged(bool active);
  // The dataset's content or order may have changed as a whole (filter, refresh, post, delete).
  void ContentChanged();
  // The active record moved.
  void ActiveRecordMoved(int distance);
  // A field (null: the whole record) of the active record changed.
  void RecordValuesChanged();
  // Edit or insert mode began or ended.
  void EditStateChanged(bool editing);

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void RecordChanged(davuzi::TField* field) override;
  void EditingChanged() override;

 private:
  davuzi::TDataSource source_;
};

}  // namespace folivo
