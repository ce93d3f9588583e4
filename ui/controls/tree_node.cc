/*
 * Keeps a node's visibility, expansion and window links in step with the nodes above and below it.
 */
#include "ui/controls/tree_node.h"

#include "ui/controls/tree_view.h"

namespace ui {

void TreeNode::SetWindowAndParent(Window* window, Box* parent, bool init) {
  for (TreeNode* child : childNodes_) child->SetWindowAndParent(window, this, init);
  ListContainerElement::SetWindowAndParent(window, parent, init);
}

bool TreeNode::IsVisible() const {
  if (!visible_ || !internalVisible_) return false;
  // Climbs to the root, so one collapsed or hidden ancestor hides this node whatever its own flags
  // say.
  return !parentNode_ || (parentNode_->IsExpanded() && parentNode_->IsVisible());
}

void TreeNode::SetInternalVisible(bool visible) {
  // NOLINTNEXTLINE(bugprone-parent-virtual-call): the children get the node's own flags below
  Control::SetInternalVisible(visible);
  for (Control* child : children_) child->SetInternalVisible(visible_ && internalVisible_);
}

bool TreeNode::OnToggleExpand(EventArgs* args) {
  // With no event, or a sender that is not a node, nothing is toggled.
  auto* node = dynamic_cast<TreeNode*>(args ? args->sender : nullptr);
  if (!node) return true;
  node->expanded_ = !node->expanded_;
  if (node->treeView_) node->treeView_->Arrange();
  return true;
}

}  // namespace ui
