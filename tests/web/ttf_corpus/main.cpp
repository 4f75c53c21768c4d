// The font fuzzer's corpus in the browser: every file of the page's corpus/ folder (the
// seeds in tests/fuzz/ttf_corpus) through the fuzz target's own run and checks
// (tests/fuzz/text_ttf_fuzz.cpp, which aborts the program at a fault), then read once more
// as the fuzz target reads it, to say what came of it. One line a file, then the count;
// the exit status is 0 when there was a file to read.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/image/text_ttf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr const char* kFolder = "corpus";

std::vector<std::string> corpus_names() {
  std::vector<std::string> names;
  if (DIR* dir = opendir(kFolder)) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool read_whole(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  uint8_t block[65536];
  for (size_t n; (n = fread(block, 1, sizeof block, file)) > 0;) bytes->insert(bytes->end(), block, block + n);
  fclose(file);
  return true;
}

// What a read of the font gives, at the fuzz target's first size and set.
std::string outcome(const std::string& path) {
  TextTtfFace face;
  char detail[128];
  int open_error = 0;
  TextTtfStatus status = text_ttf_read_file(path.c_str(), 17, "Hello, world", 2048, nullptr, nullptr, &face, detail,
                                            sizeof detail, &open_error);
  std::string said = status == TEXT_TTF_OK ? std::to_string(face.glyphs.size()) + " glyphs"
                     : text_ttf_reason(status)  ? std::string("refused: ") + text_ttf_reason(status)
                                                : "not opened";
  if (status != TEXT_TTF_OK && detail[0]) said += std::string(" (") + detail + ")";
  free(face.pixels);
  return said;
}

}  // namespace

int main() {
  std::vector<std::string> names = corpus_names();
  for (const std::string& name : names) {
    std::string path = std::string(kFolder) + "/" + name;
    std::vector<uint8_t> bytes;
    if (!read_whole(path, &bytes)) {
      printf("[CORPUS] %s: could not be read\n", name.c_str());
      return 1;
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    printf("[CORPUS] %s: %zu bytes, %s\n", name.c_str(), bytes.size(), outcome(path).c_str());
  }
  printf("[CORPUS] %zu files read, no fault\n", names.size());
  return names.empty() ? 1 : 0;
}
