#pragma once

namespace base {

// Which pump drives a thread's loop.
enum class MessageLoopType {
  kDefault = 0,  // base::DefaultMessagePump (worker threads)
  kUI = 1,       // the window-system pump of the UI thread (built above base, see
                 // message_loop_factory.h)
  kIO = 2,       // reserved; nothing in the launcher creates one
  kCustom = 3,   // made by a thread's own MessageLoopFactory
};

}  // namespace base
