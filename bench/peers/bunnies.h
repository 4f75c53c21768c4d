// The bunnymark's common ground for its C++ programs (Tessermoor, plain, SFML): the
// options, the start every program draws from, the motion, the CPU reading and the result
// line. main.lua (LÖVE) does the same in Lua, number for number.
//
// Every bunny is a centre position and a velocity, in stage units (the 320 x 240 stage of
// the 640 x 480 window: a unit is 2 x 2 pixels) and units per time unit (1/16 s, the
// engine's), so the motion is the same in wall time whatever the frame rate.
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct BunnyOptions {
  int n = 1000;           // bunnies
  int size = 32;          // the picture: 32 x 32 or 8 x 8
  double seconds = 3;     // measured
  double warmup = 1;      // drawn first, not measured
  int rate = 120;         // Tessermoor's logic rate; 0 = the engine's default, no limit
  int still = 0;          // 1: every velocity 0, for screenshots to compare pixel for pixel
  int batch = 0;          // Tessermoor: 1 draws batched (video_set_batching)
  int engine_frame = 0;   // plain: 1 makes the engine's frame around the quads (frame=engine)
  int lean_frame = 0;     // Tessermoor: 1 turns the 3D stage off, video_set_3d_stage(0) (frame=lean)
  std::string image;      // the bunny PNG (plain, SFML)
  std::string pack;       // the bunnies' pack (Tessermoor)
  std::string shot;       // a PNG of the last measured frame, when given
};

// key=value arguments; an unknown key or a bad value stops the program.
inline BunnyOptions bunny_options(int argc, char** argv) {
  BunnyOptions o;
  for (int i = 1; i < argc; i++) {
    const char* eq = strchr(argv[i], '=');
    std::string key = eq ? std::string(argv[i], size_t(eq - argv[i])) : std::string(argv[i]);
    const char* value = eq ? eq + 1 : "";
    if (key == "n") o.n = atoi(value);
    else if (key == "size") o.size = atoi(value);
    else if (key == "seconds") o.seconds = atof(value);
    else if (key == "warmup") o.warmup = atof(value);
    else if (key == "rate") o.rate = atoi(value);
    else if (key == "still") o.still = atoi(value);
    else if (key == "batch") o.batch = atoi(value);
    else if (key == "image") o.image = value;
    else if (key == "pack") o.pack = value;
    else if (key == "shot") o.shot = value;
    else if (key == "frame" && !strcmp(value, "engine")) o.engine_frame = 1;
    else if (key == "frame" && !strcmp(value, "lean")) o.lean_frame = 1;
    else {
      fprintf(stderr, "bunnymark: unknown option %s\n", argv[i]);
      exit(2);
    }
  }
  if (o.n < 0 || (o.size != 32 && o.size != 8) || o.seconds <= 0 || o.warmup < 0) {
    fprintf(stderr, "bunnymark: n >= 0, size 32 or 8, seconds > 0, warmup >= 0\n");
    exit(2);
  }
  return o;
}

struct Bunny {
  double x, y;    // centre, stage units
  double vx, vy;  // units per time unit
};

// The start: a fixed seed through the Park-Miller generator, whose products stay below
// 2^53, so Lua's doubles give the very same numbers. Positions are whole units with the
// picture inside the stage; each velocity is a multiple of 1/20 in [-4, 4].
inline std::vector<Bunny> bunnies_start(int n, int size, bool still) {
  uint64_t seed = 20240611;
  auto next = [&seed] { return seed = seed * 16807 % 2147483647; };
  int half = size / 2;
  std::vector<Bunny> bunnies(n);
  for (Bunny& b : bunnies) {
    b.x = half + double(next() % uint64_t(320 - size));
    b.y = half + double(next() % uint64_t(240 - size));
    b.vx = (double(next() % 161) - 80) / 20;
    b.vy = (double(next() % 161) - 80) / 20;
    if (still) b.vx = b.vy = 0;
  }
  return bunnies;
}

// Turns a bunny about at the stage's edges: past an edge and still heading out, its
// velocity along that axis flips. Called before the move, as the engine runs an action
// before it moves the entity by its velocity.
inline void bunny_bounce(double x, double* vx, double half, double extent) {
  if ((x < half && *vx < 0) || (x > extent - half && *vx > 0)) *vx = -*vx;
}

// CPU seconds (user + system, every thread) of this process, from /proc/self/stat, as
// main.lua reads it.
inline double process_cpu_seconds() {
  FILE* f = fopen("/proc/self/stat", "r");
  if (!f) return 0;
  char line[1024] = "";
  size_t got = fread(line, 1, sizeof line - 1, f);
  fclose(f);
  line[got] = 0;
  const char* p = strrchr(line, ')');  // the command name may hold spaces
  if (!p) return 0;
  // Fields after the name: 3 state ... 14 utime, 15 stime.
  unsigned long long utime = 0, stime = 0;
  if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return 0;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

inline double bunny_clock_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The measured time of a run: frames drawn during the warm-up are not counted; then frames
// are counted, with the process's CPU, until `seconds` have passed.
struct BunnyMeasure {
  double first = -1;  // the first frame
  double begin = -1;  // the frame the warm-up ended with
  double cpu_begin = 0;
  long frames = 0;
  double seconds = 0;  // measured, once done
  double cpu = 0;
  bool warm() const { return begin >= 0; }
  // A frame drawn at `now`; true for the frame that ends the measured time.
  bool frame(const BunnyOptions& o, double now) {
    if (first < 0) first = now;
    if (begin < 0) {
      if (now - first >= o.warmup) {
        begin = now;
        cpu_begin = process_cpu_seconds();
      }
      return false;
    }
    frames++;
    if (now - begin < o.seconds) return false;
    seconds = now - begin;
    cpu = process_cpu_seconds() - cpu_begin;
    return true;
  }
};

// The one line every program prints at the end; run.sh reads it. `extra` adds a program's
// own fields (" key=value..."), after the common ones.
inline void bunny_report(const char* program, const BunnyOptions& o, long sprites, long frames, double seconds,
                         double cpu_seconds, const char* extra = "") {
  printf("bunnymark program=%s n=%d size=%d sprites=%ld frames=%ld seconds=%.3f fps=%.2f cpu=%.3f%s\n", program, o.n,
         o.size, sprites, frames, seconds, seconds > 0 ? frames / seconds : 0.0, seconds > 0 ? cpu_seconds / seconds : 0.0,
         extra);
  fflush(stdout);
}
