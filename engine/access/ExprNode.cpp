/*
 * Flat node store: NewNode hands out raw pointers that stay valid until Clear, and Swap exchanges
 * whole trees so a new one can be built aside and then committed.
 */
#include "engine/access/ExprNode.h"

#include <utility>

namespace davuzi {

TExprNode* TExprNodes::NewNode(TExprNodeKind kind, TFieldType dataType) {
  auto node = std::make_unique<TExprNode>();
  node->Kind = kind;
  node->DataType = dataType;
  nodes_.push_back(std::move(node));
  return nodes_.back().get();
}

void TExprNodes::Clear() {
  root_ = nullptr;
  nodes_.clear();
}

void TExprNodes::Swap(TExprNodes& other) noexcept {
  std::swap(nodes_, other.nodes_);
  std::swap(root_, other.root_);
}

}  // namespace davuzi
