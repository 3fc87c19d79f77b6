// Helper threads for the GDI's image loops (HALFTONE reductions and shrinks): a loop over rows is
// cut into chunks that the calling thread and a crew of helpers kept for the life of the process
// take as they come free.
#pragma once

#include <functional>

namespace gdi {

// How many threads a loop may use: the count set below, or one per core.
int CrewThreads();
// 0 (the default) is one per core. Benchmarks and tests compare the two.
void SetCrewThreads(int threads);

// Runs body(from, to, worker) over rows 0..count-1 in chunks of at least minRows on up to
// CrewThreads() threads; `worker` (below CrewThreads()) tells apart what each thread may keep.
// Returns when every row is done. A caller that finds the crew busy with another thread's loop
// runs its own alone: a paint never waits for a worker thread's reductions.
void ForEachChunk(int count, int minRows, const std::function<void(int, int, int)>& body);

} // namespace gdi
