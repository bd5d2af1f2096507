#include "platform/core/Heap.h"

#include <malloc.h>

namespace core {

void tuneHeap() {
  ::mallopt(M_ARENA_MAX, kHeapArenas);
  // Setting them also stops glibc from raising them on its own.
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

void returnFreeHeap() { ::malloc_trim(0); }

}  // namespace core
