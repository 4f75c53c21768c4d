// The video module's state: one record, s_video, with a part for each of its files that
// keeps state. Each part is its file's own; only that file reads or writes it. Included by
// the module's sources alone.
#pragma once
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/browser.h"
#include "engine/video/video_internal.h"

// video.cpp: the window, the stage on it, the camera and the clear colour. The camera and
// the clear colour are set and read whole under their locks, from either thread; the sizes
// a game chose are atomics any thread reads; the rest is the main thread's.
struct VideoViewState {
  std::mutex camera_lock;
  Camera camera{};

  // The sizes a game chose; read by either thread.
  std::atomic<int> window_w{VIDEO_WIDTH}, window_h{VIDEO_HEIGHT};
  std::atomic<int> stage_w{STAGE_WIDTH}, stage_h{STAGE_HEIGHT};
  std::atomic<int> resizable{0}, pixel_perfect{0}, vsync{0};
  // Full screen as last asked for (-1: never asked); the render loop carries it out.
  std::atomic<int> fullscreen_asked{-1};

  // The window as it is (main thread): its size in pixels, full screen or not, the
  // windowed size to come back to, the desktop's size, and a size the user gave it and the
  // next frame takes.
  int px_w = VIDEO_WIDTH, px_h = VIDEO_HEIGHT;
  bool fullscreen_now = false;
  int windowed_w = VIDEO_WIDTH, windowed_h = VIDEO_HEIGHT;
  int desktop_w = 0, desktop_h = 0;
  int resized_w = 0, resized_h = 0;
  bool windowed_at_known = false;  // where the window stood before full screen
  int windowed_x = 0, windowed_y = 0;

  // World or screen: which the modelview matrix draws now (main thread).
  bool in_world = false;

  std::mutex clear_lock;
  float clear_colour[3] = {0, 0, 0};

  // Raised once the window and its context exist; engine_run reads it before the loops.
  std::atomic<int> ready{0};

  // The 3D stage as asked for (either thread, before the run) and as video_init took it
  // for the run (main thread).
  std::atomic<int> stage_3d_asked{1};
  bool stage_3d = true;
};

// video_batch.cpp: batching as asked for and as this frame latched it, and the run of quads
// being gathered.
struct VideoBatchState {
  // What a game asked for, from either thread; each frame latches it on the main thread,
  // so a frame is drawn one way throughout.
  std::atomic<int> batching_asked{PLATFORM_BATCHING_DEFAULT};
  bool batching = false;
  // The run being gathered (main thread): its state and its vertices. The array keeps its
  // room between runs and frames, so it grows to the largest run and is then reused.
  std::vector<BatchVertex> vertices;
  size_t count = 0;
  unsigned texture = 0;
  int env = 0;
  int grows = 0;
};

// video_screenshot.cpp: screenshots asked for during a frame wait for its end, when it is
// whole: their paths and their files, made at the call. Main thread.
struct VideoScreenshotState {
  bool in_frame = false;
  std::vector<std::pair<std::string, FILE*>> waiting;
};

// Defined in video_state.cpp, a file that calls nothing, so that each file reads its part
// without the files calling each other round. video_quit resets it whole.
struct VideoModule {
  VideoViewState view;          // video.cpp
  VideoBatchState batch;        // video_batch.cpp
  VideoScreenshotState shots;   // video_screenshot.cpp
};
extern VideoModule s_video;
