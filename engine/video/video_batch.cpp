// Batched drawing: quads appended to one vertex array and drawn with one glDrawArrays a
// run of the same texture and texture mode. Off by default: every draw call then makes its
// own immediate-mode calls.
#include <SDL_opengl.h>

#include <atomic>
#include <vector>

#include "engine/core/core_internal.h"
#include "engine/platform/browser.h"
#include "engine/video/video_internal.h"

struct BatchState {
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
static BatchState s_batch;

void video_set_batching(int on) { s_batch.batching_asked.store(on ? 1 : 0); }

bool video_batching() { return s_batch.batching; }

bool video_batching_asked() { return s_batch.batching_asked.load() != 0; }

void video_batch_latch() { s_batch.batching = s_batch.batching_asked.load() != 0; }

void video_batch_flush() {
  if (s_batch.count == 0) return;
  const BatchVertex* v = s_batch.vertices.data();
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, sizeof(BatchVertex), &v->x);
  glColorPointer(4, GL_FLOAT, sizeof(BatchVertex), &v->r);
  if (s_batch.texture) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(BatchVertex), &v->u);
    glBindTexture(GL_TEXTURE_2D, s_batch.texture);
    if (s_batch.env != GL_REPLACE) glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, float(s_batch.env));
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  glDrawArrays(GL_QUADS, 0, GLsizei(s_batch.count));
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  // Back to the state every draw call finds; the colour array left the current colour
  // undefined.
  glColor4f(1, 1, 1, 1);
  if (!s_batch.texture) glEnable(GL_TEXTURE_2D);
  else if (s_batch.env != GL_REPLACE) glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, float(GL_REPLACE));
  s_batch.count = 0;
}

BatchVertex* video_batch_take(unsigned texture, int env, size_t vertices) {
  if (!texture) env = 0;
  if (s_batch.count && (texture != s_batch.texture || env != s_batch.env)) video_batch_flush();
  s_batch.texture = texture;
  s_batch.env = env;
  if (s_batch.count + vertices > s_batch.vertices.size()) {
    // Doubling: a frame larger than any before costs a few moves, the frames after none.
    size_t room = s_batch.vertices.empty() ? 4096 : s_batch.vertices.size();
    while (room < s_batch.count + vertices) room *= 2;
    s_batch.vertices.resize(room);
    s_batch.grows++;
  }
  BatchVertex* taken = s_batch.vertices.data() + s_batch.count;
  s_batch.count += vertices;
  return taken;
}

size_t video_batch_capacity() { return s_batch.vertices.size(); }
int video_batch_grows() { return s_batch.grows; }

void video_batch_quit() { engine_reset_record(s_batch); }
