/*
 * Implements the schema items and their owning collection. Assign copies a same-class item inside
 * one update of its collection and raises for any other class. Lookups by address or name are
 * linear scans. AddItem attaches the item, hands out the next identifier and supplies a default
 * name.
 */
#include "engine/storage/DefCollection.h"

#include "engine/process/DatabaseError.h"
#include "engine/process/SameName.h"

namespace davuzi {

void TTinyDefItem::Assign(const TTinyDefItem& source) {
  DatabaseErrorFmt("Cannot assign a %s to a %s", {source.ClassName(), ClassName()});
}

int TTinyDefItem::Index() const {
  // Scans by address, so -1 covers both a detached item and one no longer held.
  if (!collection_) return -1;
  for (int i = 0; i < collection_->Count(); ++i)
    if (&collection_->Items(i) == this) return i;
  return -1;
}

void TTinyFieldDef::Assign(const TTinyDefItem& source) {
  auto* field = dynamic_cast<const TTinyFieldDef*>(&source);
  // A different class falls back to the base Assign, which raises.
  if (!field) return TTinyDefItem::Assign(source);
  TDefUpdateGuard update(Collection());
  SetName(field->Name());
  FieldType = field->FieldType;
  DataSize = field->DataSize;
  DPMode = field->DPMode;
}

void TTinyIndexDef::Assign(const TTinyDefItem& source) {
  auto* index = dynamic_cast<const TTinyIndexDef*>(&source);
  if (!index) return TTinyDefItem::Assign(source);
  TDefUpdateGuard update(Collection());
  SetName(index->Name());
  Options = index->Options;
  FieldIdxes = index->FieldIdxes;
}

int TTinyDefCollection::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameName(items_[static_cast<size_t>(i)]->Name(), name)) return i;
  return -1;
}

void TTinyDefCollection::SetItemName(TTinyDefItem& item) const {
  if (!item.Name().empty()) return;
  std::string className = item.ClassName();
  // "TTinyFieldDef" gives "TinyF"; with ID 0 the name becomes "TinyF1".
  item.SetName(className.substr(1, 5) + std::to_string(item.ID() + 1));
}

TTinyDefItem& TTinyDefCollection::AddItem(std::unique_ptr<TTinyDefItem> item) {
  item->collection_ = this;
  // The ID must be set before SetItemName, which builds the name from it; Clear does not reset
  // nextId_, so IDs are not reused.
  item->id_ = nextId_++;
  SetItemName(*item);
  items_.push_back(std::move(item));
  return *items_.back();
}

}  // namespace davuzi
