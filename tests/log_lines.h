// Reading the engine's log in tests and in the programs that drive the engine from outside
// (the tour, the package check): the memory line, and lines expected in order.
#pragma once
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tmlog {

// The counts of a "[MEMORY] N allocations and M frees (...)" line; false for any other line.
inline bool memory_counts(const std::string& line, int* allocs, int* frees) {
  return sscanf(line.c_str(), "[MEMORY] %d allocations and %d frees", allocs, frees) == 2;
}

// True when the log ends in order: the memory line, balanced, then "-- End of log --".
inline bool balanced_end(const std::vector<std::string>& log) {
  int allocs = -1, frees = -2;
  return log.size() >= 2 && log.back() == "-- End of log --" && memory_counts(log[log.size() - 2], &allocs, &frees) &&
         allocs == frees;
}

// The first line of `wanted` that is missing from `lines` in that order (other lines may
// lie between), or null when all are there.
inline const std::string* missing_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  size_t at = 0;
  for (const std::string& w : wanted) {
    auto it = std::find(lines.begin() + long(at), lines.end(), w);
    if (it == lines.end()) return &w;
    at = size_t(it - lines.begin()) + 1;
  }
  return nullptr;
}

}  // namespace tmlog
