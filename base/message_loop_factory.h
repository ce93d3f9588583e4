#pragma once

#include <memory>

#include "base/message_loop_type.h"

namespace base {

class MessageLoop;

// Makes a message loop on the calling thread (the new loop becomes that thread's current loop).
// base cannot build the UI loop itself, because its window-system pump lives in a higher layer:
// that layer registers a factory for MessageLoopType::kUI at start-up.
class MessageLoopFactory {
 public:
  virtual ~MessageLoopFactory() = default;
  virtual std::unique_ptr<MessageLoop> CreateLoop() = 0;
};

// Process-wide factory per loop type (kUI, kIO). Framework threads started with such a type use
// it; without one they fall back to a default loop. Passing nullptr removes the factory.
void SetMessageLoopFactory(MessageLoopType type, std::shared_ptr<MessageLoopFactory> factory);
std::shared_ptr<MessageLoopFactory> GetMessageLoopFactory(MessageLoopType type);

}  // namespace base
