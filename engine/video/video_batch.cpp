// Batched drawing: quads appended to one vertex array and drawn with one glDrawArrays a
// run of the same texture and texture mode. Off by default: every draw call then makes its
// own immediate-mode calls.
#include <SDL_opengl.h>

#include "engine/video/video_internal.h"
#include "engine/video/video_state_internal.h"

void video_set_batching(int on) { s_video.shared.batching_asked.store(on ? 1 : 0); }

bool video_batching() { return s_video.batch.batching; }

bool video_batching_asked() { return s_video.shared.batching_asked.load() != 0; }

void video_batch_latch() { s_video.batch.batching = s_video.shared.batching_asked.load() != 0; }

void video_batch_flush() {
  VideoBatchState& batch = s_video.batch;
  if (batch.count == 0) return;
  const BatchVertex* v = batch.vertices.data();
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, sizeof(BatchVertex), &v->x);
  glColorPointer(4, GL_FLOAT, sizeof(BatchVertex), &v->r);
  if (batch.texture) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(BatchVertex), &v->u);
    glBindTexture(GL_TEXTURE_2D, batch.texture);
    if (batch.env != GL_REPLACE) glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, float(batch.env));
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  glDrawArrays(GL_QUADS, 0, GLsizei(batch.count));
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  // Back to the state every draw call finds; the colour array left the current colour
  // undefined.
  glColor4f(1, 1, 1, 1);
  if (!batch.texture) glEnable(GL_TEXTURE_2D);
  else if (batch.env != GL_REPLACE) glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, float(GL_REPLACE));
  batch.count = 0;
}

BatchVertex* video_batch_take(unsigned texture, int env, size_t vertices) {
  VideoBatchState& batch = s_video.batch;
  if (!texture) env = 0;
  if (batch.count && (texture != batch.texture || env != batch.env)) video_batch_flush();
  batch.texture = texture;
  batch.env = env;
  if (batch.count + vertices > batch.vertices.size()) {
    // Doubling: a frame larger than any before costs a few moves, the frames after none.
    size_t room = batch.vertices.empty() ? 4096 : batch.vertices.size();
    while (room < batch.count + vertices) room *= 2;
    batch.vertices.resize(room);
    batch.grows++;
  }
  BatchVertex* taken = batch.vertices.data() + batch.count;
  batch.count += vertices;
  return taken;
}

size_t video_batch_capacity() { return s_video.batch.vertices.size(); }
int video_batch_grows() { return s_video.batch.grows; }
