#pragma once

#include "base/critical_section.h"

namespace base {

// Enters a critical section for the length of a scope. A null section is allowed and guards
// nothing.
class ScopedCriticalSection {
 public:
  explicit ScopedCriticalSection(CriticalSection* section) : section_(section) {
    if (section_) section_->Enter();
  }
  ~ScopedCriticalSection() {
    if (section_) section_->Leave();
  }

  ScopedCriticalSection(const ScopedCriticalSection&) = delete;
  ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

 private:
  CriticalSection* section_;
};

}  // namespace base
