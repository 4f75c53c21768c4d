// Reading the engine's log in tests and in the programs that drive the engine from outside
// (the tour, the package check): the memory line, and lines expected in order.
#pragma once
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tmlog {

// ---- The shape of a run's log ----

// A wanted line that ends in "..." stands for any line that starts with the text before
// it and goes on: the credit line and the memory line carry text no test pins down.
constexpr const char* kCreditLine = "\t...";
constexpr const char* kMemoryLine = "[MEMORY] ...";

inline bool line_fits(const std::string& got, const std::string& want) {
  if (want.size() >= 3 && want.compare(want.size() - 3, 3, "...") == 0) {
    size_t stem = want.size() - 3;
    return got.size() > stem && got.compare(0, stem, want, 0, stem) == 0;
  }
  return got == want;
}

// What engine_run logs from its banner until the loops start, for `modes` modes, all 2D,
// when every system starts. Sound is not among them: its device opens at the first call
// that makes sound.
inline std::vector<std::string> run_start(int modes) {
  return {"Tessermoor - Alpha 4",
          kCreditLine,
          "[MODE] " + std::to_string(modes) + " modes created.",
          "\t" + std::to_string(modes) + " are 2D modes.",
          "[VIDEO] Video systems are go.",
          "[INPUT] Keyboard is ready",
          "[INPUT] Systems are go"};
}

// What engine_run logs from the termination line to the end, for a run that made no
// sound: `teardown` (the lines of what the run left loaded, such as its images) comes
// between the termination and the video system's shutdown.
inline std::vector<std::string> run_end(const std::vector<std::string>& teardown = {}) {
  std::vector<std::string> lines{"xxxxxxxxxx  Engine terminated.  xxxxxxxxxx"};
  lines.insert(lines.end(), teardown.begin(), teardown.end());
  lines.insert(lines.end(), {"[VIDEO] Video systems shut down.", kMemoryLine, "-- End of log --"});
  return lines;
}

// The index in `want` of the first line that does not fit `lines` read from `at` on (a
// line past the end of `lines` fits nothing), or -1 when all fit.
inline long first_misfit(const std::vector<std::string>& lines, size_t at, const std::vector<std::string>& want) {
  for (size_t i = 0; i < want.size(); i++)
    if (at + i >= lines.size() || !line_fits(lines[at + i], want[i])) return long(i);
  return -1;
}

// ---- The memory line and lines in order ----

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
