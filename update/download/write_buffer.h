#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// Storage for received bytes on their way to the disk and the hasher. Buffers of a write block's
// size are mapped from the system rather than taken from the heap: the last holder of a block is
// often another thread, and glibc answers such a free by raising its mapping threshold, after
// which the next blocks come from a heap that grows and cannot shrink, so the download's memory
// peak varied by half from run to run. The disk writer's pool keeps buffers for reuse, so pages
// are seldom mapped afresh. Small buffers (small files, the tails of parts) stay on the heap.
template <typename T>
struct MappedAllocator {
  using value_type = T;
  // From this size on a buffer is mapped; under AddressSanitizer never, so that it still sees
  // every access to the buffers.
#if defined(__SANITIZE_ADDRESS__)
  static constexpr size_t kMapFromBytes = SIZE_MAX;
#else
  static constexpr size_t kMapFromBytes = 256 * 1024;
#endif

  MappedAllocator() = default;
  template <typename U>
  explicit MappedAllocator(const MappedAllocator<U>&) {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kMapFromBytes) {
      void* p = std::malloc(bytes);
      if (!p) throw std::bad_alloc();
      return static_cast<T*>(p);
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kMapFromBytes) {
      std::free(p);
    } else {
      munmap(p, bytes);
    }
  }

  // Growing a buffer leaves the new bytes uninitialised: they are always overwritten right away
  // (AppendBytes), and zeroing them first would be one more pass over every received byte.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const MappedAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const MappedAllocator<U>&) const {
    return false;
  }
};

using WriteBuffer = std::vector<char, MappedAllocator<char>>;

// Appends in one memcpy. With an allocator of its own the vector's insert copies element by
// element through it, a loop that copied received bytes at about two thirds of memcpy's rate here.
inline void AppendBytes(WriteBuffer& buffer, const char* data, size_t n) {
  const size_t old = buffer.size();
  buffer.resize(old + n);
  std::memcpy(buffer.data() + old, data, n);
}
