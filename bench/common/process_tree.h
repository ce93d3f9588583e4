#pragma once

// Memory of a process together with everything it started: a browser's renderer, GPU, network
// and zygote processes are its descendants, whatever their command lines say.

#include <sys/types.h>

#include <vector>

namespace bench_common {

// Makes orphans of this process's descendants its children instead of init's, so a process that
// daemonises by forking twice stays in the tree the figures walk. Call first in main.
void AdoptOrphanedDescendants();

// `root` and all its descendants, read from /proc; processes that end meanwhile are left out.
std::vector<pid_t> ProcessTree(pid_t root);

// Proportional set size of one process in kB (the "Pss:" of smaps_rollup), 0 when unreadable.
long PssKb(pid_t pid);

// Sum over ProcessTree(root) and, if `count` is given, how many processes that was.
long TreePssKb(pid_t root, int* count = nullptr);

}  // namespace bench_common
