#pragma once

// A row of a tree: a list element that is visible only while every node above it is expanded.
// OnToggleExpand, attached as an event handler, flips the sender's expansion. UI thread only.

#include <vector>

#include "ui/controls/list_container_element.h"

namespace ui {

class TreeView;

class TreeNode : public ListContainerElement {
 public:
  TreeNode() = default;

  void SetWindowAndParent(Window* window, Box* parent, bool init) override;
  bool IsVisible() const override;
  void SetInternalVisible(bool visible) override;

  // Flips the expansion of the event's sender (a node) and re-lays out its tree; true.
  bool OnToggleExpand(EventArgs* args);

  bool IsExpanded() const { return expanded_; }
  void SetExpanded(bool expanded) { expanded_ = expanded; }
  TreeView* GetTreeView() const { return treeView_; }
  void SetTreeView(TreeView* tree) { treeView_ = tree; }
  TreeNode* GetParentNode() const { return parentNode_; }
  void SetParentNode(TreeNode* node) { parentNode_ = node; }
  int GetDepth() const { return depth_; }

 private:
  int depth_ = -1;
  bool expanded_ = true;
  TreeView* treeView_ = nullptr;
  TreeNode* parentNode_ = nullptr;
  std::vector<TreeNode*> childNodes_;
};

}  // namespace ui
