#pragma once

namespace ui {

// Enters "Label", "Button", "Option", "CheckBox" and their box forms into the skin builder's
// class table. Idempotent; call before the first skin is built.
void RegisterBuiltinControls();

}  // namespace ui
