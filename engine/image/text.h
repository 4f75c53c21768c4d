// Text: strings drawn glyph by glyph with a font image whose frame n is character n + 32,
// with tab stops every 8 cells and a one-shot scale and opacity. Main thread only.
#pragma once

extern int g_font_image;        // slot of the font image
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
