// Every earlier name of the public API, used as a game written against it would use it:
// tests/deprecated_names.cmake compiles this file against the public header and expects it
// to compile, with a deprecation warning naming each one.
#include <tessermoor/tessermoor.h>

void earlier_names(Entity* a, Entity* b, Entity** out) {
  video_camera_set(1, 2, 3);
  Camera camera = video_camera_get();
  (void)camera;
  video_camera_zoom(2);
  video_camera_rotate(90);
  sound_volume(0.5f);
  music_volume(0.5f);
  (void)input_pad_button(0, 0);
  (void)entity_overlap(1);
  (void)entity_overlaps(a, b);
  (void)entity_overlaps_all(a, 1, out, 4);
}
