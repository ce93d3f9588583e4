#pragma once

// A list with a root node. Its item operations take nothing: Add, AddAt, Remove and RemoveAt
// refuse (so whoever handed a control over keeps and deletes it), RemoveAll does nothing.
// UI thread only.

#include <memory>

#include "ui/controls/list_box.h"
#include "ui/controls/tree_node.h"

namespace ui {

class TreeView : public ListBox {
 public:
  TreeView();
  ~TreeView() override;

  void SetWindowAndParent(Window* window, Box* parent, bool init) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  bool Add(Control* control) override;
  bool AddAt(Control* control, int index) override;
  bool Remove(Control* control) override;
  bool RemoveAt(int index) override;
  void RemoveAll() override;

  TreeNode* GetRootNode() const { return root_.get(); }
  int GetIndent() const { return indent_; }

 private:
  int indent_ = 0;
  std::unique_ptr<TreeNode> root_;
};

}  // namespace ui
