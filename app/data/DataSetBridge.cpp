// Dataset notices as Qt signals.
#include "app/data/DataSetBridge.h"

namespace folivo {

// The link is registered with its own member source here and detached in the destructor, whose
// body runs before `source_` is destroyed.
TDataSetBridge::TDataSetBridge(QObject* parent) : QObject(parent) { SetDataSource(&source_); }

TDataSetBridge::~TDataSetBridge() { SetDataSource(nullptr); }

void TDataSetBridge::SetDataSet(davuzi::TDataSet* dataSet) { source_.SetDataSet(dataSet); }

// Active() is read when the notice arrives.
void TDataSetBridge::ActiveChanged() { emit ActivityChanged(Active()); }
void TDataSetBridge::DataSetChanged() { emit ContentChanged(); }
void TDataSetBridge::DataSetScrolled(int distance) { emit ActiveRecordMoved(distance); }
void TDataSetBridge::RecordChanged(davuzi::TField*) { emit RecordValuesChanged(); }
void TDataSetBridge::EditingChanged() { emit EditStateChanged(Editing()); }

}  // namespace folivo
