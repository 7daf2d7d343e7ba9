// The link from a detail cursor to its master: it follows the master's data source, holds
// the master field names (";"-separated) and their field objects, and calls the detail back
// when the master's record changes or the master goes away.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/access/DataSource.h"

namespace davuzi {

class TMasterDataLink : public TDataLink {
 public:
  TMasterDataLink() = default;

  const std::string& FieldNames() const { return fieldNames_; }
  // While the master is open the names are looked up at once: an unknown one raises the
  // dataset's "Field '%s' not found" and leaves the old names in force.
  void SetFieldNames(const std::string& fieldNames);
  // The master's field objects, in the order named; empty while the master is closed.
  const std::vector<TField*>& Fields() const { return fields_; }

  // The master's record changed (also: the link became active with fields).
  std::function<void()> OnMasterChange;
  // The link lost its master (closed, disabled or detached).
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void LayoutChanged() override;

 private:
  // Looks up `names` in the master; raises for an unknown name.
  std::vector<TField*> LookUp(const std::string& names) const;
  void Notify();

  std::string fieldNames_;
  std::vector<TField*> fields_;
};

// The names of a ";"-separated list, blanks around each name dropped, empty ones skipped.
std::vector<std::string> SplitFieldNames(const std::string& names);

}  // namespace davuzi
