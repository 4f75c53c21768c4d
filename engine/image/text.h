// Text: strings drawn glyph by glyph with a font image whose frame n is character n + 32,
// with tab stops every 8 cells and a one-shot scale and opacity; an 8 x 8 font built into
// the engine; and text a game lays out: measured, coloured, aligned and wrapped, in that
// font, a font image or a TrueType font. Drawing and loading: main thread; measuring: any.
#pragma once

// Makes the image in `slot` the font every later text is drawn with (g_font_image), and
// allows text from then on (g_font_set). Main thread, from an enter or draw handler.
void text_set_font(int slot);

extern int g_font_image;        // slot of the font image; text_set_font sets it
extern int g_font_set;          // nonzero once a font is chosen; text is refused before
extern double g_text_scale_x;   // next text only; back to 1 after each text_draw
extern double g_text_scale_y;
extern double g_text_alpha;

// Draws text with its top-left corner at x, y (2D units): one font frame a character, "\n"
// starts a new line, "\t" moves to the next stop of 8 cells. From a draw handler.
void text_draw(const char* text, int x, int y);
// Draws a number in decimal ("%d"), as text_draw would.
void text_draw_int(int value, int x, int y);
// Draws a real number with six decimals ("%f"); one whose text would not fit 31 characters
// (about 1e23 and up) is cut to its first 31.
void text_draw_real(double value, int x, int y);

// Loads the engine's own 8 x 8 font of the characters 32 to 127 (white glyphs on a clear
// ground) into a slot of the image table, makes it the font (text_set_font) and
// returns its slot; while that slot stays loaded, later calls make it the font again and
// return the same slot. It is an image like any other: logged when loaded, named
// "builtin-font", released by image_delete (or at shutdown). -1 after an error (a full
// table, no memory for its pixels), with the font left as it was. Main thread (enter
// handlers).
int text_builtin_font();

// ---- Text a game lays out ----
//
// text_print draws a text in one colour, aligned and wrapped as a TextStyle says, and
// text_measure gives the box it fills, so a game can centre a title or stack a HUD. They
// leave text_draw's state (g_font_image, the one-shot scale and opacity) and g_draw alone.
//
// The box: from the left edge of the leftmost lit pixel to the right edge of the rightmost,
// and from the font's top to its bottom: the highest and lowest ink of any of its glyphs on
// the first and last line, so that texts printed at one y share a baseline whatever their
// letters. A text whose letters reach the font's top and bottom (a capital and, in a font
// with descenders, a descender) lights exactly its box. Spaces light nothing, so leading
// and trailing spaces take no room.
//
// Fonts: any image used as a font image (frame n is character n + 32; each glyph fills
// its cell), the built-in font (its glyphs are its 5 x 7 ink), or a TrueType font loaded
// with text_load_ttf (each glyph its own advance, with the font's kerning). A character
// the font has no glyph for, a tab and any other control character draw nothing and take
// no room; bytes that are not UTF-8 are skipped.

constexpr int TEXT_FONT_BUILTIN = -1;  // a style's font: the engine's own 8 x 8 font

enum TextAlign {
  TEXT_LEFT,    // x is the box's left edge
  TEXT_CENTRE,  // x is its middle; each line is centred on it
  TEXT_RIGHT,   // x is its right edge; each line ends there
};

// How text_print lays a text out. The defaults below are what a default-made TextStyle
// holds (TextStyle style; or text_style_default()); set the fields that differ, e.g.
// TextStyle{.scale = 2, .align = TEXT_CENTRE}.
struct TextStyle {
  int font = TEXT_FONT_BUILTIN;  // an image slot, or TEXT_FONT_BUILTIN
  double scale = 1;              // size; whole numbers keep the font's pixels square
  double red = 1, green = 1, blue = 1, alpha = 1;  // the text's one colour, 0 to 1 each
  TextAlign align = TEXT_LEFT;
  double line_spacing = 1;       // lines are this many of the font's line heights apart
  double wrap_width = 0;         // 2D units; a line longer breaks between words; 0: none
};

// The defaults: built-in font, scale 1, opaque white, left-aligned, no wrap. Any thread.
TextStyle text_style_default();

// Draws UTF-8 text in the box text_measure gives, its top edge at y and its left edge, middle
// or right edge at x as the style aligns it; "\n" starts a line. The box's corner is put on a
// whole unit (x and y rounded, halves up) so glyphs stay sharp. Lines wrap at spaces within
// style->wrap_width, and a word longer than that breaks between letters. Null style: the
// defaults. A scale that is not a positive number draws nothing. From a draw handler (main
// thread); the built-in font is loaded into the image table when first printed with.
void text_print(const char* text, double x, double y, const TextStyle* style);

// The width and height, in 2D units, of the box text_print fills with that text and style
// (0 x 0 for an empty or null text, or a scale that is not a positive number). Either
// pointer may be null. Any thread: an update handler can lay out.
void text_measure(const char* text, const TextStyle* style, double* w, double* h);

// Loads a TrueType (or other FreeType-readable) font file through SDL_ttf at `pixel_size`
// pixels to the em (1 to 256; one pixel a 2D unit at scale 1), rendering the glyphs of
// `characters` (UTF-8; null: printable ASCII and Latin-1) into one font image in a slot of
// the image table, named after the file and the size ("DejaVuSans-16"), released by
// image_delete or image_delete_pack(path). Returns the slot for TextStyle::font. The file is
// outside input: a missing, unreadable or damaged file, one that is not a plain file, or
// one whose glyphs at that size would need cells past 128 MB or past the largest texture
// (told from the glyphs' metrics before any is rendered),
// is reported through engine_error ("Could not load font '<path>': <why>.") and gives -1,
// which as a style's font prints with the built-in one. From an enter handler (main thread:
// the glyphs become a texture).
int text_load_ttf(const char* path, int pixel_size, const char* characters);
