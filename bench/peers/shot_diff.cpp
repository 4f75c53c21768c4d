// Compares two screenshots of the bunnymark pixel by pixel (red, green and blue; alpha is
// the blend's and differs between programs):
//
//   peers_shot_diff A.png B.png
//
// Prints "differing_pixels D of T" and "bunny_pixels_a A" / "bunny_pixels_b B" (pixels
// that are not the black background), and exits 0 when the two are the same size.
#include <cstdio>

#include "tools/png_io.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: peers_shot_diff A.png B.png\n");
    return 2;
  }
  int wa = 0, ha = 0, wb = 0, hb = 0;
  std::vector<uint8_t> a, b;
  if (!png_read_rgba(argv[1], &wa, &ha, &a) || !png_read_rgba(argv[2], &wb, &hb, &b)) {
    fprintf(stderr, "peers_shot_diff: %s\n", png_last_error().c_str());
    return 1;
  }
  if (wa != wb || ha != hb) {
    fprintf(stderr, "peers_shot_diff: %dx%d against %dx%d\n", wa, ha, wb, hb);
    return 1;
  }
  long differing = 0, lit_a = 0, lit_b = 0;
  for (long i = 0; i < long(wa) * ha; i++) {
    const uint8_t* p = &a[i * 4];
    const uint8_t* q = &b[i * 4];
    if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) differing++;
    if (p[0] || p[1] || p[2]) lit_a++;
    if (q[0] || q[1] || q[2]) lit_b++;
  }
  printf("differing_pixels %ld of %ld\n", differing, long(wa) * ha);
  printf("bunny_pixels_a %ld\nbunny_pixels_b %ld\n", lit_a, lit_b);
  return 0;
}
