/*
 * Sums the memory of a process and its descendants from /proc. One pass over the directory maps
 * parents to children, a walk from the root flattens that map, and each listed pid's Pss is then
 * read. Nothing is frozen meanwhile, so a process that ends after the listing adds 0 yet still
 * counts.
 */
#include "bench/common/process_tree.h"

#include <dirent.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace bench_common {

namespace {

// The parent of `pid` from /proc/PID/stat, -1 when unreadable. The command name in parentheses
// may hold spaces and parentheses itself: the fields resume after its last ')'.
pid_t ParentOf(const char* pid) {
  std::ifstream in(std::string("/proc/") + pid + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return -1;
  const size_t close = stat.rfind(')');
  // In "7 (a) S 42" the last ')' is at 4, so the parent's digits start at 8; a line ending before
  // them gives -1.
  if (close == std::string::npos || close + 4 >= stat.size()) return -1;
  // ") S PPID ..."
  return static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
}

}  // namespace

void AdoptOrphanedDescendants() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

std::vector<pid_t> ProcessTree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      const pid_t parent = ParentOf(entry->d_name);
      if (parent > 0) {
        children.emplace(parent, static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
      }
    }
    closedir(proc);
  }
  std::vector<pid_t> tree{root};
  // Indexed because push_back may reallocate the vector; appended children are visited in turn,
  // which reaches every generation.
  for (size_t i = 0; i < tree.size(); ++i) {
    auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

long PssKb(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(smaps, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  }
  return 0;
}

long TreePssKb(pid_t root, int* count) {
  long total = 0;
  const std::vector<pid_t> tree = ProcessTree(root);
  for (pid_t pid : tree) total += PssKb(pid);
  if (count) *count = static_cast<int>(tree.size());
  return total;
}

}  // namespace bench_common
