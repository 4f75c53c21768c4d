// Fonts: a title, a HUD line and a wrapped paragraph in a TrueType font, a caption in the
// built-in one, each laid out with text_print and text_measure. Left and right change the
// paragraph's alignment, up and down its width. Run it from the folder that holds
// DejaVuSans.ttf; Escape quits.
#include <tessermoor/tessermoor.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

static int s_title_font = TEXT_FONT_BUILTIN;  // until loaded: a failed load prints with the built-in font
static int s_body_font = TEXT_FONT_BUILTIN;
static std::atomic<int> s_align{TEXT_LEFT};
static std::atomic<int> s_width{200};

static const char kParagraph[] =
    "A TrueType font keeps each glyph's own advance and the font's kerning (AV, To, Wa). "
    "Lines break between words within the wrap width; one too long for any line breaks "
    "between its letters.";

static void fonts_enter() {  // main thread: the glyphs become a texture
  // The title needs only its own letters: a smaller image.
  s_title_font = text_load_ttf("DejaVuSans.ttf", 24, "Fonts");
  s_body_font = text_load_ttf("DejaVuSans.ttf", 11, nullptr);  // printable ASCII and Latin-1
  video_set_clear_colour(0.1, 0.1, 0.16);
}

static void fonts_exit() { image_delete_pack("DejaVuSans.ttf"); }  // both sizes

static void fonts_update() {  // logic thread
  if (input_key_pressed(SDLK_LEFT)) s_align = std::max(int(TEXT_LEFT), s_align - 1);
  if (input_key_pressed(SDLK_RIGHT)) s_align = std::min(int(TEXT_RIGHT), s_align + 1);
  if (input_key_pressed(SDLK_UP)) s_width = std::min(300, s_width + 20);
  if (input_key_pressed(SDLK_DOWN)) s_width = std::max(40, s_width - 20);
}

static void fonts_draw() {
  TextStyle title{.font = s_title_font, .red = 0.95, .green = 0.85, .blue = 0.6, .align = TEXT_CENTRE};
  text_print("Fonts", STAGE_WIDTH / 2, 8, &title);

  // A HUD line: a label at the left, a number at the right edge, both in one colour.
  TextStyle hud{.font = s_body_font, .red = 0.7, .green = 0.9, .blue = 1};
  text_print("Width", 10, 44, &hud);
  char width[16];
  snprintf(width, sizeof width, "%d", s_width.load());
  hud.align = TEXT_RIGHT;
  text_print(width, STAGE_WIDTH - 10, 44, &hud);

  // The paragraph, and the box text_measure says it fills.
  TextAlign align = TextAlign(s_align.load());
  TextStyle body{.font = s_body_font, .align = align, .line_spacing = 1.1, .wrap_width = double(s_width.load())};
  double w = 0, h = 0;
  text_measure(kParagraph, &body, &w, &h);
  double x = align == TEXT_LEFT ? 10 : align == TEXT_CENTRE ? STAGE_WIDTH / 2 : STAGE_WIDTH - 10;
  double left = align == TEXT_LEFT ? x : align == TEXT_CENTRE ? x - w / 2 : x - w;
  draw_rect_outline(left - 2, 64 - 2, w + 4, h + 4, 0.4, 0.4, 0.5, 1);
  text_print(kParagraph, x, 64, &body);

  TextStyle caption{.scale = 1, .red = 0.6, .green = 0.6, .blue = 0.6, .align = TEXT_CENTRE};
  text_print("Left, right: align.  Up, down: width.", STAGE_WIDTH / 2, 226, &caption);
}

int main() {
  g_caption = "Tessermoor fonts";
  video_set_3d_stage(0);  // a 2D game: no 3D stage, no depth buffer, a leaner frame
  mode_create_2d(fonts_enter, fonts_update, fonts_exit, fonts_draw);
  engine_run();
  return g_error_count ? 1 : 0;
}
