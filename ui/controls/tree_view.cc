/*
 * Builds a vertically stacked list around a root node that it owns apart from the list's items,
 * and shuts the item operations off.
 */
#include "ui/controls/tree_view.h"

#include "ui/core/layout.h"
#include "ui/core/vlayout.h"

namespace ui {

TreeView::TreeView() : ListBox(std::make_unique<VLayout>()), root_(std::make_unique<TreeNode>()) {
  root_->SetTreeView(this);
}

TreeView::~TreeView() { root_.reset(); }

void TreeView::SetWindowAndParent(Window* window, Box* parent, bool init) {
  ListBox::SetWindowAndParent(window, parent, init);
  // The root is not added to the list's items, so it is handed the window here, with the tree's
  // parent, not the tree, as its parent.
  if (parent) root_->SetWindowAndParent(window, parent, init);
}

void TreeView::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"indent") {
    indent_ = ReadNumberList(value, 1)[0];
  } else if (name == L"scrollselect") {
    SetScrollSelect(value == L"true");
  } else {
    // The list's only attribute of its own, "scrollselect", is taken above.
    ListBox::SetAttribute(name, value);
  }
}

bool TreeView::Add(Control* /*control*/) { return false; }

bool TreeView::AddAt(Control* /*control*/, int /*index*/) { return false; }

bool TreeView::Remove(Control* /*control*/) { return false; }

bool TreeView::RemoveAt(int /*index*/) { return false; }

void TreeView::RemoveAll() {}

}  // namespace ui
