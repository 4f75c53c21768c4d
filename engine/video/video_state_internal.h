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

// What any thread may set or read at any time, a game's own threads as a run ends among
// them (video.cpp's, and the batching asked for, video_batch.cpp's): the camera and the
// clear colour, set and read whole under their locks; the sizes and the choices a game
// made, atomics. video_quit puts them back by reset(), never making them again in place.
struct VideoSharedState {
  std::mutex camera_lock;
  Camera camera{};

  // The sizes a game chose; read by either thread.
  std::atomic<int> window_w{VIDEO_WIDTH}, window_h{VIDEO_HEIGHT};
  std::atomic<int> stage_w{STAGE_WIDTH}, stage_h{STAGE_HEIGHT};
  std::atomic<int> resizable{0}, pixel_perfect{0}, vsync{0};
  // Full screen as last asked for (-1: never asked); the render loop carries it out.
  std::atomic<int> fullscreen_asked{-1};

  std::mutex clear_lock;
  float clear_colour[3] = {0, 0, 0};

  // Raised once the window and its context exist; engine_run reads it before the loops.
  std::atomic<int> ready{0};

  // The 3D stage as asked for (either thread, before the run).
  std::atomic<int> stage_3d_asked{1};

  // Batching as a game asked for it, from either thread; each frame latches it on the main
  // thread (video_batch.cpp), so a frame is drawn one way throughout.
  std::atomic<int> batching_asked{PLATFORM_BATCHING_DEFAULT};

  // Every field above back to its value here, each by its lock or its store.
  void reset() {
    {
      std::lock_guard<std::mutex> guard(camera_lock);
      camera = Camera{};
    }
    window_w = VIDEO_WIDTH;
    window_h = VIDEO_HEIGHT;
    stage_w = STAGE_WIDTH;
    stage_h = STAGE_HEIGHT;
    resizable = pixel_perfect = vsync = 0;
    fullscreen_asked = -1;
    {
      std::lock_guard<std::mutex> guard(clear_lock);
      clear_colour[0] = clear_colour[1] = clear_colour[2] = 0;
    }
    ready = 0;
    stage_3d_asked = 1;
    batching_asked = PLATFORM_BATCHING_DEFAULT;
  }
};

// video.cpp: the window as it is and the stage on it, the main thread's.
struct VideoViewState {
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

  // The 3D stage as video_init took it for the run (main thread).
  bool stage_3d = true;
};

// video_batch.cpp: batching as this frame latched it (what a game asked for is in the shared
// part), and the run of quads being gathered.
struct VideoBatchState {
  // Batching as this frame latched it from s_video.shared.batching_asked (main thread).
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
// without the files calling each other round. video_quit makes it again whole but for its
// shared part, which it puts back by the part's reset().
struct VideoModule {
  VideoSharedState shared;      // video.cpp and video_batch.cpp; any thread
  VideoViewState view;          // video.cpp
  VideoBatchState batch;        // video_batch.cpp
  VideoScreenshotState shots;   // video_screenshot.cpp
};
extern VideoModule s_video;
