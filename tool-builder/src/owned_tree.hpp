#pragma once
// Deep copies and destruction of trees whose nodes own their children in a
// vector, on an explicit stack: a tree of any depth (a long run of one
// operator makes a deep one) takes constant stack space.

#include <utility>
#include <vector>

namespace quorvel::builder::detail {

// Destroys what `children` holds one node at a time, each with its own
// children moved out first, so no destructor reaches further down.
// `children_of(node)` gives a node's child vector.
template <class Node, class ChildrenOf>
void drop_subtrees(std::vector<Node>& children, ChildrenOf children_of) {
  if (children.empty()) return;
  std::vector<Node> pending = std::move(children);
  children.clear();
  while (!pending.empty()) {
    Node node = std::move(pending.back());
    pending.pop_back();
    for (Node& child : children_of(node)) pending.push_back(std::move(child));
    children_of(node).clear();
  }
}

// Fills `copy` (a copy of `source` without children) with copies of the
// children below it. `leaf_copy(node)` copies one node without its children.
template <class Node, class ChildrenOf, class LeafCopy>
void copy_subtrees(Node& copy, const Node& source, ChildrenOf children_of, LeafCopy leaf_copy) {
  if (children_of(const_cast<Node&>(source)).empty()) return;
  std::vector<std::pair<Node*, const Node*>> pending{{&copy, &source}};
  while (!pending.empty()) {
    auto [to, from] = pending.back();
    pending.pop_back();
    auto& from_children = children_of(const_cast<Node&>(*from));
    auto& to_children = children_of(*to);
    to_children.reserve(from_children.size());
    for (const Node& child : from_children) to_children.push_back(leaf_copy(child));
    for (std::size_t i = 0; i < from_children.size(); ++i)
      if (!children_of(from_children[i]).empty()) pending.emplace_back(&to_children[i], &from_children[i]);
  }
}

}  // namespace quorvel::builder::detail
