#pragma once

#include "ui/core/control.h"

namespace MainComponents {

// Stands where the skin asks for a browser control while the browser runtime is not running:
// a plain control, so the layout stays and no page is loaded.
class CefDummyControl : public ui::Control {};

}  // namespace MainComponents
