// What a recording costs: Moor played through real X events for SECONDS (60 unless given)
// at its 120 passes a second and again free-running, each run recorded; then each recording
// replayed as fast as it goes. Prints, for each rate, the passes, the bytes of the recording
// and what a minute of play costs, and the replay's time against the play's. Run it under
// the headless rig, from a folder holding Moor's files (bench/run_replay_bench.sh does).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "engine/tessermoor.h"
#include "examples/moor/moor.h"
#include "tests/x11_driver.h"

using Clock = std::chrono::steady_clock;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A player who starts the game and wanders: an arrow key held for a moment, another, a
// pause; Return now and then, which starts a new game from the title.
void wander(double seconds) {
  tmx::Driver x;
  if (!x.attach("Moor")) return;
  std::mt19937 pick(7);
  const KeySym arrows[] = {XK_Left, XK_Right, XK_Up, XK_Down};
  Clock::time_point start = Clock::now();
  while (seconds_since(start) < seconds) {
    x.tap(XK_Return);
    KeySym key = arrows[pick() % 4];
    x.key(key, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + pick() % 600));
    x.key(key, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(pick() % 200));
  }
  x.tap(XK_Escape);
}

void play(int rate, double seconds) {
  moor_setup();
  engine_set_logic_rate(rate);
  std::string path = "moor-" + std::to_string(rate) + ".tmr";
  if (engine_record(path.c_str()) != 0) exit(1);
  std::thread player(wander, seconds);
  Clock::time_point start = Clock::now();
  engine_run();
  double played = seconds_since(start);
  player.join();
  long bytes = long(read_file(path).size());
  std::string log = read_file("tmlog.txt");
  size_t at = log.find("[REPLAY] Recorded ");
  long passes = at == std::string::npos ? 0 : atol(log.c_str() + at + 18);

  moor_setup();
  engine_replay(path.c_str());
  engine_set_replay_speed(0);
  start = Clock::now();
  engine_run();
  double replayed = seconds_since(start);
  std::string replay_log = read_file("tmlog.txt");
  bool agreed = replay_log.find(" checks of the world agreed.") != std::string::npos;
  const char* name = rate ? "fixed_120" : "free_running";
  printf("%s passes %ld\n", name, passes);
  printf("%s bytes %ld\n", name, bytes);
  printf("%s bytes_per_minute %.0f\n", name, bytes * 60 / played);
  printf("%s played_s %.3f\n", name, played);
  printf("%s replayed_s %.3f\n", name, replayed);
  printf("%s replay_share %.3f\n", name, replayed / played);
  printf("%s checks_agreed %d\n", name, agreed ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 60;
  XInitThreads();
  play(120, seconds);
  play(0, seconds);
  return 0;
}
