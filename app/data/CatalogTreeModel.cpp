// Building and walking the catalog tree.
#include "app/data/CatalogTreeModel.h"

#include <QMimeData>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <QIcon>

#include "app/data/Schema.h"
#include "app/ui/Strings.h"
#include "engine/access/TinyTable.h"

namespace folivo {
namespace {

// One "Catalog" row copied out of the cursor, so the tree is built without moving the cursor
// again.
struct TCatalogRecord {
  int Id = 0;
  int ParentId = 0;
  QString Name;
};

// Adds the branch of `records[first]` under `parent` without recursion (a deep chain must
// not exhaust the stack). `onPath` holds the IDs from the root down to `parent`.
void AddSubtree(QStandardItem* parent, size_t first, const std::vector<TCatalogRecord>& records,
                const std::multimap<int, size_t>& childrenOf, std::vector<bool>& placed, std::set<int>& onPath,
                const std::function<QStandardItem*(const TCatalogRecord&)>& makeNode) {
  // One opened node: Children lists its record indexes in the order they were appended, so row
  // `position` of Node is record Children[position]; Next is the first child whose own branch is
  // not yet opened.
  struct TFrame {
    QStandardItem* Node;
    int Id;
    std::vector<size_t> Children;
    size_t Next = 0;
  };
  std::vector<TFrame> stack;
  // Adds every child of `node` at once, so all children of a node come before any grandchild.
  auto open = [&](QStandardItem* node, int id) {
    TFrame frame{node, id, {}, 0};
    onPath.insert(id);
    auto [begin, end] = childrenOf.equal_range(id);
    for (auto it = begin; it != end; ++it) {
      const size_t childIdx = it->second;
      // A record already placed elsewhere is never shown twice, and an ID on the path means a
      // cycle: with 5→7→5, opening 7 finds 5 on the path and stops there.
      if (placed[childIdx] || onPath.count(records[childIdx].Id) != 0) continue;
      placed[childIdx] = true;
      frame.Children.push_back(childIdx);
      node->appendRow(makeNode(records[childIdx]));
    }
    stack.push_back(std::move(frame));
  };
  // Marked before opening, so the later loops in Build never add this record a second time.
  placed[first] = true;
  QStandardItem* firstNode = makeNode(records[first]);
  parent->appendRow(firstNode);
  open(firstNode, records[first].Id);
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next == top.Children.size()) {
      // Leaving the path once its branch is done keeps the node from blocking records in other
      // branches.
      onPath.erase(top.Id);
      stack.pop_back();
      continue;
    }
    const size_t position = top.Next++;
    // This works only because open appended the children in Children order and nothing else adds
    // rows to this node meanwhile.
    QStandardItem* childNode = top.Node->child(static_cast<int>(position));
    const int childId = records[top.Children[position]].Id;
    // `top` is not used after this call, and that must stay so: open pushes onto `stack`, which
    // may reallocate.
    open(childNode, childId);
  }
}

}  // namespace

TCatalogTreeModel::TCatalogTreeModel(QObject* parent) : QStandardItemModel(parent) {}

QStandardItem* TCatalogTreeModel::NewNode(int catalogId, const QString& name, bool root) const {
  // The icons are loaded once and shared by every node.
  static const QIcon rootIcon(QStringLiteral(":/pictures/TreeRoot.svg"));
  static const QIcon folderIcon(QStringLiteral(":/pictures/TreeFolder.svg"));
  auto* node = new QStandardItem(root ? rootIcon : folderIcon, name);
  node->setData(catalogId, kCatalogIdRole);
  return node;
}

void TCatalogTreeModel::ClearTree() { clear(); }

void TCatalogTreeModel::Build(davuzi::TTinyTable& catalogTable) {
  std::vector<TCatalogRecord> records;
  catalogTable.SetFiltered(false);
  if (!catalogTable.IndexName().empty()) catalogTable.SetIndexName("");
  davuzi::TField* idField = catalogTable.FieldByName(schema::kCatalogId);
  davuzi::TField* parentField = catalogTable.FieldByName(schema::kCatalogParentId);
  davuzi::TField* nameField = catalogTable.FieldByName(schema::kCatalogName);
  // RecordCount is clamped at 0 before the cast to size_t; the value is only a reserve hint.
  records.reserve(static_cast<size_t>(std::max(0, catalogTable.RecordCount())));
  for (catalogTable.First(); !catalogTable.Eof(); catalogTable.Next())
    records.push_back({idField->AsInteger(), parentField->AsInteger(), QString::fromStdString(nameField->AsString())});
  // Children in ascending ID whatever order the cursor gave.
  std::stable_sort(records.begin(), records.end(),
                   [](const TCatalogRecord& a, const TCatalogRecord& b) { return a.Id < b.Id; });

  // Because records are sorted by ID and a multimap keeps equal keys in insertion order,
  // equal_range(parent) yields the children in ascending ID.
  std::multimap<int, size_t> childrenOf;
  std::set<int> ids;
  for (size_t i = 0; i < records.size(); ++i) {
    childrenOf.emplace(records[i].ParentId, i);
    ids.insert(records[i].Id);
  }

  clear();
  // Built apart and put in at the end: the views hear of one new root instead of every node.
  QStandardItem* root = NewNode(0, QString::fromUtf8(strings::kCatalogRoot), true);
  std::vector<bool> placed(records.size(), false);
  std::set<int> onPath{0};
  auto makeNode = [this](const TCatalogRecord& record) { return NewNode(record.Id, record.Name, false); };

  // The root's own children first, then their branches.
  std::vector<size_t> topLevel;
  // Example: with records (ID, parent) (1,0), (2,1), (3,9), (4,5) and (5,4), catalog 1 and its
  // child 2 come first, then 3 (parent 9 is missing) under the root; the loop at 249 puts 4 under
  // the root and 5 under 4, and 5's child 4 is skipped.
  auto [begin, end] = childrenOf.equal_range(0);
  for (auto it = begin; it != end; ++it)
    if (records[it->second].Id != 0) topLevel.push_back(it->second);
  // A catalog whose parent is missing, then what a cycle keeps from the root, under the root.
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].ParentId != 0 && ids.count(records[i].ParentId) == 0) topLevel.push_back(i);
  for (size_t recordIdx : topLevel)
    if (!placed[recordIdx]) AddSubtree(root, recordIdx, records, childrenOf, placed, onPath, makeNode);
  for (size_t i = 0; i < records.size(); ++i)
    if (!placed[i] && records[i].Id != 0) AddSubtree(root, i, records, childrenOf, placed, onPath, makeNode);
  // The root is the only top-level row, so RootIndex is row 0; after ClearTree that index is
  // invalid.
  appendRow(root);
}

QModelIndex TCatalogTreeModel::RootIndex() const { return index(0, 0); }

int TCatalogTreeModel::CatalogId(const QModelIndex& node) const {
  return node.isValid() ? node.data(kCatalogIdRole).toInt() : -1;
}

// Children are pushed in reverse so row 0 pops first, giving pre-order: root 0, A 1, A's child 2,
// B 3. That matches a fully expanded view.
QModelIndex TCatalogTreeModel::FindInDisplayOrder(const std::function<bool(const QModelIndex&, int)>& wanted) const {
  int position = 0;
  std::vector<QModelIndex> stack;
  for (int row = rowCount() - 1; row >= 0; --row) stack.push_back(index(row, 0));
  while (!stack.empty()) {
    const QModelIndex node = stack.back();
    stack.pop_back();
    // The search stops at the first match, so NodeAt, AbsoluteIndex and NodeOfCatalog cost grows
    // with the node's position.
    if (wanted(node, position++)) return node;
    for (int row = rowCount(node) - 1; row >= 0; --row) stack.push_back(index(row, 0, node));
  }
  return {};
}

QModelIndex TCatalogTreeModel::NodeAt(int absoluteIndex) const {
  return FindInDisplayOrder([absoluteIndex](const QModelIndex&, int position) { return position == absoluteIndex; });
}

int TCatalogTreeModel::AbsoluteIndex(const QModelIndex& node) const {
  int found = -1;
  FindInDisplayOrder([&](const QModelIndex& current, int position) {
    if (current != node) return false;
    found = position;
    return true;
  });
  return found;
}

QModelIndex TCatalogTreeModel::AddCatalog(const QModelIndex& parent, int catalogId, const QString& name) {
  QStandardItem* parentItem = itemFromIndex(parent);
  // itemFromIndex gives nullptr for an invalid index, so nothing is added and an invalid index is
  // returned.
  if (parentItem == nullptr) return {};
  QStandardItem* node = NewNode(catalogId, name, false);
  parentItem->appendRow(node);
  return node->index();
}

std::vector<int> TCatalogTreeModel::BranchIds(const QModelIndex& node) const {
  std::vector<int> ids;
  if (!node.isValid()) return ids;
  // Pre-order with children pushed in reverse, then reversed: every child before its parent.
  std::vector<QModelIndex> stack{node};
  while (!stack.empty()) {
    const QModelIndex current = stack.back();
    stack.pop_back();
    ids.push_back(CatalogId(current));
    // Example: A with children B and C pops A and pushes B and C, then pops C and then B, giving
    // A, C, B; reversed, that is B, C, A.
    for (int row = 0; row < rowCount(current); ++row) stack.push_back(index(row, 0, current));
  }
  std::reverse(ids.begin(), ids.end());
  return ids;
}

void TCatalogTreeModel::RemoveBranch(const QModelIndex& node) {
  if (!node.isValid()) return;
  // Top-level rows (the root) belong to the invisible root item; removeRow drops the node with its
  // whole subtree.
  QStandardItem* parentItem = node.parent().isValid() ? itemFromIndex(node.parent()) : invisibleRootItem();
  parentItem->removeRow(node.row());
}

bool TCatalogTreeModel::removeRows(int, int, const QModelIndex&) { return false; }

QModelIndex TCatalogTreeModel::NodeOfCatalog(int catalogId) const {
  // When IDs repeat, the first node in display order wins.
  return FindInDisplayOrder([&](const QModelIndex& node, int) { return CatalogId(node) == catalogId; });
}

QHash<int, QString> TCatalogTreeModel::CatalogPaths(const QString& separator) const {
  QHash<int, QString> paths;
  const QModelIndex root = RootIndex();
  std::vector<std::pair<QModelIndex, QString>> stack;
  for (int row = 0; row < rowCount(root); ++row) stack.emplace_back(index(row, 0, root), QString());
  while (!stack.empty()) {
    const auto [node, above] = stack.back();
    stack.pop_back();
    // Each entry carries its parent's path. With separator " / ", A gives "A" and A's child B
    // gives "A / B".
    const QString path = above.isEmpty() ? node.data().toString() : above + separator + node.data().toString();
    paths.insert(CatalogId(node), path);
    for (int row = 0; row < rowCount(node); ++row) stack.emplace_back(index(row, 0, node), path);
  }
  return paths;
}

bool TCatalogTreeModel::CanMoveCatalog(int catalogId, int newParentId) const {
  const QModelIndex node = NodeOfCatalog(catalogId);
  const QModelIndex target = NodeOfCatalog(newParentId);
  // A node without a parent is the root, which never moves.
  if (!node.isValid() || !node.parent().isValid() || !target.isValid()) return false;
  if (CatalogId(node.parent()) == newParentId) return false;
  const std::vector<int> branch = BranchIds(node);
  // BranchIds includes `catalogId` itself, so moving a catalog under itself or under any of its
  // descendants gives false.
  return std::find(branch.begin(), branch.end(), newParentId) == branch.end();
}

Qt::ItemFlags TCatalogTreeModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags result = QStandardItemModel::flags(index);
  // The root can be neither renamed nor dragged.
  if (index.isValid() && !index.parent().isValid()) result &= ~(Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
  return result;
}

QStringList TCatalogTreeModel::mimeTypes() const { return {QString::fromLatin1(kCatalogIdMimeType)}; }

QMimeData* TCatalogTreeModel::mimeData(const QModelIndexList& indexes) const {
  // Only the first index is carried; a drag starting at the root yields no data.
  if (indexes.isEmpty() || !indexes.first().parent().isValid()) return nullptr;
  auto* data = new QMimeData;
  // The ID travels as decimal text.
  data->setData(QString::fromLatin1(kCatalogIdMimeType), QByteArray::number(CatalogId(indexes.first())));
  return data;
}

bool TCatalogTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Other roles and invalid indexes pass through without a Renamed signal.
  if (role != Qt::EditRole || !index.isValid()) return QStandardItemModel::setData(index, value, role);
  if (!index.parent().isValid()) return false;
  // Renamed is emitted only after the model took the new caption.
  if (!QStandardItemModel::setData(index, value, role)) return false;
  emit Renamed(index, value.toString());
  return true;
}

}  // namespace folivo
