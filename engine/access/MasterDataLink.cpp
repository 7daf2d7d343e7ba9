/*
 * Keeps a detail cursor's list of master fields in step with its master. Names are split on ';'
 * and resolved against the open master. ActiveChanged and LayoutChanged resolve them again, and
 * Notify calls OnMasterChange when the link is active with fields, else OnMasterDisable.
 */
#include "engine/access/MasterDataLink.h"

#include <algorithm>

namespace davuzi {

std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> result;
  size_t start = 0;
  // Looping while start <= size also reads the piece after the last ';'. For example, "A; ;B;"
  // yields A and B, and the blank and empty pieces are skipped.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    size_t first = start, last = end;
    while (first < last && static_cast<unsigned char>(names[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(names[last - 1]) <= ' ') --last;
    if (last > first) result.emplace_back(names, first, last - first);
    start = end + 1;
  }
  return result;
}

std::vector<TField*> TMasterDataLink::LookUp(const std::string& names) const {
  std::vector<TField*> fields;
  TDataSet* master = DataSet();
  if (master == nullptr || !master->Active()) return fields;
  for (const std::string& name : SplitFieldNames(names)) fields.push_back(master->FieldByName(name));
  return fields;
}

void TMasterDataLink::SetFieldNames(const std::string& fieldNames) {
  // The lookup runs before any member changes, so a name that raises leaves the old names and
  // fields in force.
  std::vector<TField*> fields = LookUp(fieldNames);
  fieldNames_ = fieldNames;
  fields_ = std::move(fields);
  if (Active()) Notify();
}

void TMasterDataLink::Notify() {
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    try {
      fields_ = LookUp(fieldNames_);
    } catch (...) {
      // A name the master does not have makes the link useless, not the master unopenable.
      fields_.clear();
    }
  }
  Notify();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* field) {
  // No callback is made while the master's source is in dsSetKey state.
  if (!Active() || fields_.empty() || DataSource()->State() == dsSetKey) return;
  // A null field means the whole record changed; a change to a single field matters only if it is
  // one of the linked fields.
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange();
}

}  // namespace davuzi
