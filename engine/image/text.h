// Text: strings drawn glyph by glyph with a font image whose frame n is character n + 32,
// with tab stops every 8 cells and a one-shot scale and opacity; and an 8 x 8 font built
// into the engine. Main thread only.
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
