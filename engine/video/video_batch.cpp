// Batched drawing: quads appended to one vertex array and drawn with one glDrawArrays a
// run of the same texture and texture mode. Off by default: every draw call then makes its
// own immediate-mode calls, as it always has.
#include <SDL_opengl.h>

#include <atomic>
#include <vector>

#include "engine/platform/browser.h"
#include "engine/video/video_internal.h"

// What a game asked for, from either thread; each frame latches it on the main thread, so
// a frame is drawn one way throughout.
static std::atomic<int> s_batching_asked{PLATFORM_BATCHING_DEFAULT};
static bool s_batching = false;

// The run being gathered (main thread): its state and its vertices. The array keeps its
// room between runs and frames, so it grows to the largest run and is then reused.
static std::vector<BatchVertex> s_vertices;
static size_t s_count = 0;
static unsigned s_texture = 0;
static int s_env = 0;
static int s_grows = 0;

void video_set_batching(int on) { s_batching_asked.store(on ? 1 : 0); }

bool video_batching() { return s_batching; }

bool video_batching_asked() { return s_batching_asked.load() != 0; }

void video_batch_latch() { s_batching = s_batching_asked.load() != 0; }

void video_batch_flush() {
  if (s_count == 0) return;
  const BatchVertex* v = s_vertices.data();
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, sizeof(BatchVertex), &v->x);
  glColorPointer(4, GL_FLOAT, sizeof(BatchVertex), &v->r);
  if (s_texture) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(BatchVertex), &v->u);
    glBindTexture(GL_TEXTURE_2D, s_texture);
    if (s_env != GL_REPLACE) glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, float(s_env));
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  glDrawArrays(GL_QUADS, 0, GLsizei(s_count));
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  // Back to the state every draw call finds; the colour array left the current colour
  // undefined.
  glColor4f(1, 1, 1, 1);
  if (!s_texture) glEnable(GL_TEXTURE_2D);
  else if (s_env != GL_REPLACE) glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, float(GL_REPLACE));
  s_count = 0;
}

// A handler's own OpenGL calls after it come out in the plain stage, as without batching.
void video_flush() {
  video_batch_flush();
  video_space_screen();
}

BatchVertex* video_batch_take(unsigned texture, int env, size_t vertices) {
  if (!texture) env = 0;
  if (s_count && (texture != s_texture || env != s_env)) video_batch_flush();
  s_texture = texture;
  s_env = env;
  if (s_count + vertices > s_vertices.size()) {
    // Doubling: a frame larger than any before costs a few moves, the frames after none.
    size_t room = s_vertices.empty() ? 4096 : s_vertices.size();
    while (room < s_count + vertices) room *= 2;
    s_vertices.resize(room);
    s_grows++;
  }
  BatchVertex* taken = s_vertices.data() + s_count;
  s_count += vertices;
  return taken;
}

size_t video_batch_capacity() { return s_vertices.size(); }
int video_batch_grows() { return s_grows; }

void video_batch_quit() {
  s_batching_asked.store(PLATFORM_BATCHING_DEFAULT);
  s_batching = false;
  s_count = 0;
  s_texture = 0;
  s_env = 0;
  s_grows = 0;
  std::vector<BatchVertex>().swap(s_vertices);
}
