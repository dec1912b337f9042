// How many heaps the C library's allocator keeps for the process's threads.
//
// glibc gives each thread that allocates at the same time as another a heap
// (an arena) of its own, up to eight per core, and memory freed into one is
// reused only by the threads of that heap. A sign-in allocates a listing
// page's body on the GUI thread and its packed entries on the model thread,
// so with the default each of them keeps its own freed pages resident: at
// 100,000 objects 3 to 4 MiB above what one shared heap for the worker
// threads needs, about half the tree's own bytes. Two heaps (the main
// thread's and one for the rest) keep that overhead down; the model, IO and
// network threads seldom allocate at the same moment, so they do not wait on
// each other.
#pragma once

namespace qv {

// Caps the allocator's heaps at two, unless the user set MALLOC_ARENA_MAX.
// Called where a program is put together (run_application), before any
// thread starts; benchmarks that run the services as the program does call
// it too. Does nothing on a C library without arenas.
void limit_malloc_arenas();

}  // namespace qv
