/*
 * Keeps a process-wide table of loop factories by type, guarded by one mutex.
 */
#include "base/message_loop_factory.h"

#include <map>
#include <mutex>
#include <utility>

namespace base {

namespace {

struct FactoryTable {
  std::mutex lock;
  std::map<MessageLoopType, std::shared_ptr<MessageLoopFactory>> factories;
};

FactoryTable& Table() {
  // Built on first use, so registering from another file's static initializer works too.
  static FactoryTable table;
  return table;
}

}  // namespace

void SetMessageLoopFactory(MessageLoopType type, std::shared_ptr<MessageLoopFactory> factory) {
  FactoryTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  if (factory)
    table.factories[type] = std::move(factory);
  else
    table.factories.erase(type);
}

std::shared_ptr<MessageLoopFactory> GetMessageLoopFactory(MessageLoopType type) {
  FactoryTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.factories.find(type);
  // The caller gets its own reference, so a factory replaced or removed meanwhile stays alive
  // until released.
  return it == table.factories.end() ? nullptr : it->second;
}

}  // namespace base
