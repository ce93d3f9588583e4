#pragma once

#include <functional>

namespace base {

// A unit of work posted to a thread and run once there. Usually a base::WeakCallback, so that
// it does nothing once its owner is gone. An empty Task is allowed and does nothing.
using Task = std::function<void()>;

}  // namespace base
