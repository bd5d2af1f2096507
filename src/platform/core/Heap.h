#pragma once
// The C library's heap as a program that runs for months needs it. By default glibc gives threads
// arenas of their own (up to eight per core), keeps in each what was freed there, and after each
// large block freed raises the sizes from which blocks are mapped apart and free memory is given
// back: large requests served on one thread after another would leave their size behind in every
// arena for good.

#include <cstddef>

namespace core {

// Arenas the heap may have: a few, shared by all threads (each thread keeps its own cache of
// small blocks, so they seldom wait on one another).
inline constexpr int kHeapArenas = 4;

// Bounds the arenas to kHeapArenas and fixes the sizes from which a block is mapped apart (and
// unmapped when freed) and from which the free end of an arena is given back. Call first thing in
// main, before any thread starts.
void tuneHeap();

// A request or answer from this size on gives its memory back once it is done.
inline constexpr std::size_t kLargeRequestBytes = 1024 * 1024;

// Hands the free pages inside every arena back to the system; holds each arena's lock in turn
// while it walks that arena's free blocks. Any thread.
void returnFreeHeap();

}  // namespace core
