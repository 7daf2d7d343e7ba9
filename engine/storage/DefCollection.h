// In-memory schema descriptions: the tables of a database and the fields and indexes of a
// table, each an owned collection of named items.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/TableDefTypes.h"

namespace davuzi {

class TTinyDefCollection;

class TTinyDefItem {
 public:
  virtual ~TTinyDefItem() = default;
  TTinyDefItem(const TTinyDefItem&) = delete;
  TTinyDefItem& operator=(const TTinyDefItem&) = delete;

  virtual const char* ClassName() const = 0;
  // Copies a source of the same class inside one update of this item's collection;
  // anything else raises "Cannot assign a <source class> to a <this class>".
  virtual void Assign(const TTinyDefItem& source);

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  // Identifier unique within the collection, counting from 0 in order of creation.
  int ID() const { return id_; }
  // Position in the collection.
  int Index() const;
  TTinyDefCollection* Collection() const { return collection_; }

 protected:
  TTinyDefItem() = default;

 private:
  friend class TTinyDefCollection;
  std::string name_;
  int id_ = 0;
  TTinyDefCollection* collection_ = nullptr;
};

class TTinyDefCollection {
 public:
  TTinyDefCollection() = default;
  virtual ~TTinyDefCollection() = default;
  TTinyDefCollection(const TTinyDefCollection&) = delete;
  TTinyDefCollection& operator=(const TTinyDefCollection&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TTinyDefItem& Items(int index) const { return *items_.at(static_cast<size_t>(index)); }
  // Position of the item whose name is `name` by SameName (as the table header matches
  // names); -1 when there is none.
  int IndexOf(const std::string& name) const;
  void Clear() { items_.clear(); }

  void BeginUpdate() { ++updateCount_; }
  void EndUpdate() { if (updateCount_ > 0) --updateCount_; }
  int UpdateCount() const { return updateCount_; }

  // Names a nameless new item after its class and identifier: characters 2 to 6 of the
  // class name and ID + 1 (the first unnamed TTinyFieldDef is "TinyF1").
  void SetItemName(TTinyDefItem& item) const;

 protected:
  TTinyDefItem& AddItem(std::unique_ptr<TTinyDefItem> item);

 private:
  friend class TTinyDefItem;
  std::vector<std::unique_ptr<TTinyDefItem>> items_;
  int nextId_ = 0;
  int updateCount_ = 0;
};

// Holds the update of a collection open for a scope.
class TDefUpdateGuard {
 public:
  explicit TDefUpdateGuard(TTinyDefCollection* collection) : collection_(collection) {
    if (collection_) collection_->BeginUpdate();
  }
  ~TDefUpdateGuard() {
    if (collection_) collection_->EndUpdate();
  }
  TDefUpdateGuard(const TDefUpdateGuard&) = delete;
  TDefUpdateGuard& operator=(const TDefUpdateGuard&) = delete;

 private:
  TTinyDefCollection* collection_;
};

class TTinyTableDef : public TTinyDefItem {
 public:
  const char* ClassName() const override { return "TTinyTableDef"; }
  int32_t TableIdx = 0;  // position in the table directory
};

class TTinyFieldDef : public TTinyDefItem {
 public:
  const char* ClassName() const override { return "TTinyFieldDef"; }
  void Assign(const TTinyDefItem& source) override;
  uint8_t FieldType = 0;  // a TFieldType code
  int32_t DataSize = 0;   // declared size
  uint8_t DPMode = 0;
};

class TTinyIndexDef : public TTinyDefItem {
 public:
  const char* ClassName() const override { return "TTinyIndexDef"; }
  void Assign(const TTinyDefItem& source) override;
  TTDIndexOptions Options;
  std::vector<int32_t> FieldIdxes;  // key field numbers, at most 8
};

// A collection of one item class.
template <class Item>
class TTinyDefs : public TTinyDefCollection {
 public:
  Item& Add() { return static_cast<Item&>(AddItem(std::make_unique<Item>())); }
  Item& Items(int index) const { return static_cast<Item&>(TTinyDefCollection::Items(index)); }
};

class TTinyTableDefs : public TTinyDefs<TTinyTableDef> {};
class TTinyFieldDefs : public TTinyDefs<TTinyFieldDef> {};
class TTinyIndexDefs : public TTinyDefs<TTinyIndexDef> {};

}  // namespace davuzi
