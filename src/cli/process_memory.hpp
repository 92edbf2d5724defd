// How the program obtains memory. Nothing it computes or prints depends on
// it; only page faults and the peak resident size do.
#pragma once

namespace movarek {

// Sets the allocator of this process for a few arrays of tens of megabytes
// that grow while a model is read: blocks up to 32 MiB come from the heap
// (reused across growth steps instead of unmapped and faulted in afresh), the
// heap grows by 256 MiB at once, then 64 MiB at a time, and gives memory back
// only when 512 MiB lie free at its top; that first growth is advised for
// huge pages. A process whose address space or data segment is limited, or
// whose system accounts committed memory strictly, keeps the defaults (a
// large step could be refused where small ones would pass). Called once,
// first thing in main, before any thread starts; a step the system refuses
// leaves its default. The shared library never calls it: a host process
// keeps its own settings.
void tune_process_memory();

}  // namespace movarek
