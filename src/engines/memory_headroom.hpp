// How much more memory this process can obtain, read from the system just
// before a large block of work that cannot fail cleanly when it runs out.
#pragma once

#include <cstdint>

namespace movarek {

// Room left before an allocation of this process fails: under its
// address-space and data limits (RLIMIT_AS less the address space in use,
// RLIMIT_DATA less the data in use) and, when the system refuses to
// overcommit, under its commit limit (CommitLimit less Committed_AS). Two
// getrlimit calls, and a read of /proc/self/statm when a limit is set.
// UINT64_MAX when nothing limits.
std::uint64_t allocation_headroom();

// The smallest of allocation_headroom(), the system's available memory
// (MemAvailable) and the room left in the memory control group of this
// process (limit less usage, cgroup v2 or v1): beyond these the system
// takes memory from elsewhere or ends a process. A figure that cannot be
// read limits nothing; UINT64_MAX when none does. Some system files are read
// each time (tens of microseconds).
std::uint64_t memory_headroom();

// Both use only system calls on small stack buffers (no allocation), so
// they may run on any thread.

}  // namespace movarek
