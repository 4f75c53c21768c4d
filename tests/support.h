// Helpers shared by the engine's tests: a private working directory, file reading and
// an error box that records instead of blocking.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "tests/log_lines.h"

namespace tmtest {

// The repository's folder and the build's (tests/test_paths.cpp, made by the build).
extern const char* const tm_source_dir;
extern const char* const tm_binary_dir;
// A file of the repository or of the build: `rel` begins with '/'.
inline std::string source_path(const std::string& rel) { return tm_source_dir + rel; }
inline std::string binary_path(const std::string& rel) { return tm_binary_dir + rel; }

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Copies a file of the repository or the build byte for byte to `to`; a fatal failure names
// the file when it is missing or cannot be written (ASSERT_NO_FATAL_FAILURE around the call
// stops the caller).
inline void copy_file(const std::string& from, const std::string& to) {
  std::string bytes = read_file(from);
  ASSERT_FALSE(bytes.empty()) << "missing " << from;
  FILE* out = fopen(to.c_str(), "wb");
  ASSERT_NE(out, nullptr) << to << ": " << strerror(errno);
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
}

// A text file as its lines read: each line's end a plain LF, as the engine writes it
// (Windows' C runtime, which writes CR LF, reads it back without the CR).
inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The lines of a text, without their ends (LF, or CR LF as a Windows program writes).
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The run's log ends in order: the memory line, balanced, then "-- End of log --".
inline void expect_balanced_end(const std::vector<std::string>& lines) {
  EXPECT_TRUE(tmlog::balanced_end(lines)) << (lines.size() >= 2 ? lines[lines.size() - 2] + " / " + lines.back()
                                                                  : std::string("a log of ") + std::to_string(lines.size()) +
                                                                        " lines");
}

// Expects the lines of `want`, a shape from tests/log_lines.h, one by one in `lines` from
// line `at` on.
inline void expect_lines_at(const std::vector<std::string>& lines, size_t at, const std::vector<std::string>& want) {
  ASSERT_LE(at + want.size(), lines.size()) << "a log of " << lines.size() << " lines";
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_TRUE(tmlog::line_fits(lines[at + i], want[i]))
        << "line " << at + i + 1 << ": got \"" << lines[at + i] << "\", want \"" << want[i] << "\"";
}

// Expects the whole log to be `want`, line for line.
inline void expect_log(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
  ASSERT_EQ(lines.size(), want.size());
  expect_lines_at(lines, 0, want);
}

// Expects `wanted` to appear in `lines` in this order (other lines may lie between).
inline void expect_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  const std::string* missing = tmlog::missing_in_order(lines, wanted);
  EXPECT_EQ(missing, nullptr) << "missing or out of order: " << (missing ? *missing : "");
}

// Folders a TempDir could not remove when it ended, removed again at the program's end: on
// Windows a folder that holds a file still open stays (the engine's log, which the base
// fixture closes after the fixture's own members are gone).
struct TempDirLeftovers {
  std::vector<std::string> paths;
  ~TempDirLeftovers() {
    for (const std::string& path : paths) {
      std::error_code failed;
      std::filesystem::remove_all(path, failed);
      if (failed) fprintf(stderr, "rm %s: %s\n", path.c_str(), failed.message().c_str());
    }
  }
  static TempDirLeftovers& all() {
    static TempDirLeftovers leftovers;
    return leftovers;
  }
};

// Runs the test in a fresh temporary directory, so tmlog.txt and packs never collide.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tm-test.XXXXXX";
    const char* made = mkdtemp(tmpl);
    EXPECT_NE(made, nullptr) << "mkdtemp: " << strerror(errno);
    path_ = made ? made : ".";
    old_ = getcwd(nullptr, 0);
    EXPECT_EQ(chdir(path_.c_str()), 0);
  }
  ~TempDir() {
    if (chdir(old_) != 0) perror("chdir");
    free(old_);
    std::error_code failed;
    if (path_ != ".") std::filesystem::remove_all(path_, failed);
    if (failed) TempDirLeftovers::all().paths.push_back(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  char* old_;
};

// Records every error box instead of showing it.
struct BoxLog {
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& messages() {
    static std::vector<std::string> v;
    return v;
  }
  static void record(const char* message) {
    std::lock_guard<std::mutex> g(lock());
    messages().push_back(message);
  }
  static std::vector<std::string> taken() {
    std::lock_guard<std::mutex> g(lock());
    return messages();
  }
  static void install() {
    {
      std::lock_guard<std::mutex> g(lock());
      messages().clear();
    }
    engine_set_error_box(record);
  }
};

}  // namespace tmtest
