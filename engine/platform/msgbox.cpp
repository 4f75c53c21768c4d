/*
 * Draws a blocking error dialog straight on Xlib. platform_error_box opens a display connection
 * and a font, splits the message into lines, cuts them to the screen and lets layout fix the sizes
 * before the window exists. run then maps the window and handles its events until the user or
 * cancel_fd ends it, painting and hit-testing from the same Box. When the display, the font or
 * memory for the lines is lacking, the message goes to standard error instead.
 */
#include "engine/platform/msgbox.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kPad = 16;
constexpr int kButtonW = 80;
constexpr int kButtonH = 26;

struct Box {
  Display* dpy;
  Window win;
  GC gc;
  XFontStruct* font;
  std::vector<std::string> lines;
  int width, height;
  int button_x, button_y;
};

// Gives at least one line: an empty text yields one empty line, and "a\n" yields "a" and an empty
// line.
std::vector<std::string> split_lines(const char* text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* p = text; *p; p++) {
    if (*p == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += *p;
    }
  }
  lines.push_back(line);
  return lines;
}

// The longest start of `line` that fits `max_w` pixels with an ellipsis after it.
std::string cut_line(XFontStruct* font, const std::string& line, int max_w) {
  auto width = [font](const std::string& text, size_t n) { return XTextWidth(font, text.c_str(), static_cast<int>(n)); };
  if (width(line, line.size()) <= max_w) return line;
  const std::string more = "...";
  // Zero characters are taken to fit untested, so a very narrow width still yields the bare
  // ellipsis.
  size_t lo = 0, hi = line.size();  // lo fits, hi does not
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (width(line, mid) + width(more, more.size()) <= max_w) lo = mid;
    else hi = mid;
  }
  return line.substr(0, lo) + more;
}

// The text cut to what the screen can show: a box larger than the screen is of no use, and
// X sizes are 16 bits (a 72,032-pixel box wrapped round). The log holds the whole message.
void fit_to_screen(Box& box, int screen_w, int screen_h) {
  // At least 1, since the line height divides below.
  int line_h = std::max(1, box.font->ascent + box.font->descent);
  int max_w = std::max(kButtonW, screen_w - 4 * kPad);
  // Leaves room for the three pads and the button that layout adds, plus two pads to spare: 1080
  // pixels with 13-pixel lines give (1080 - 80 - 26) / 13 = 74 lines, a box 1036 high.
  int max_lines = std::max(1, (screen_h - 5 * kPad - kButtonH) / line_h);
  if (static_cast<int>(box.lines.size()) > max_lines) {
    box.lines.resize(size_t(max_lines));
    // The last line kept gives up its text to show that more followed.
    box.lines.back() = "...";
  }
  for (std::string& l : box.lines) l = cut_line(box.font, l, max_w);
}

void layout(Box& box) {
  int line_h = box.font->ascent + box.font->descent;
  int text_w = 0;
  for (const std::string& l : box.lines)
    text_w = std::max(text_w, XTextWidth(box.font, l.c_str(), static_cast<int>(l.size())));
  box.width = std::max(text_w, kButtonW) + 2 * kPad;
  // The minimum of 240 includes the padding, so short messages still get a box of reasonable
  // width.
  box.width = std::max(box.width, 240);
  int text_h = line_h * static_cast<int>(box.lines.size());
  box.height = kPad + text_h + kPad + kButtonH + kPad;
  box.button_x = (box.width - kButtonW) / 2;
  box.button_y = box.height - kPad - kButtonH;
}

void paint(Box& box) {
  int screen = DefaultScreen(box.dpy);
  XSetForeground(box.dpy, box.gc, WhitePixel(box.dpy, screen));
  XFillRectangle(box.dpy, box.win, box.gc, 0, 0, box.width, box.height);
  XSetForeground(box.dpy, box.gc, BlackPixel(box.dpy, screen));
  int line_h = box.font->ascent + box.font->descent;
  // XDrawString takes the baseline, not the top of the text, hence the ascent.
  int y = kPad + box.font->ascent;
  for (const std::string& l : box.lines) {
    XDrawString(box.dpy, box.win, box.gc, kPad, y, l.c_str(), static_cast<int>(l.size()));
    y += line_h;
  }
  XDrawRectangle(box.dpy, box.win, box.gc, box.button_x, box.button_y, kButtonW, kButtonH);
  const char* ok = "OK";
  int ok_w = XTextWidth(box.font, ok, 2);
  // Centres the label by its baseline: with ascent 11 and descent 2 it lies (26 + 11 - 2) / 2 = 17
  // pixels below the button's top.
  XDrawString(box.dpy, box.win, box.gc, box.button_x + (kButtonW - ok_w) / 2,
              box.button_y + (kButtonH + box.font->ascent - box.font->descent) / 2, ok, 2);
  XFlush(box.dpy);
}

bool in_button(const Box& box, int x, int y) {
  return x >= box.button_x && x < box.button_x + kButtonW && y >= box.button_y &&
         y < box.button_y + kButtonH;
}

void set_title(Box& box, const char* title) {
  // WM_NAME serves older window managers; _NET_WM_NAME carries the same bytes marked as UTF-8.
  XStoreName(box.dpy, box.win, title);
  Atom utf8 = XInternAtom(box.dpy, "UTF8_STRING", False);
  Atom net_name = XInternAtom(box.dpy, "_NET_WM_NAME", False);
  XChangeProperty(box.dpy, box.win, net_name, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title), static_cast<int>(strlen(title)));
  Atom type = XInternAtom(box.dpy, "_NET_WM_WINDOW_TYPE", False);
  Atom dialog = XInternAtom(box.dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  // Xlib reads format 32 data as an array of longs, which an Atom matches even where long has 64
  // bits.
  XChangeProperty(box.dpy, box.win, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dialog), 1);
}

// Waits until the X connection has an event (true) or cancel_fd turns readable (false).
bool wait_event(Box& box, int cancel_fd) {
  for (;;) {
    // Asked before poll, because Xlib may already have read events into its own queue, where the
    // socket no longer shows them; it also flushes pending requests.
    if (XPending(box.dpy)) return true;
    if (cancel_fd < 0) return true;  // XNextEvent blocks for the next one
    pollfd fds[2] = {{ConnectionNumber(box.dpy), POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    // A signal can interrupt poll; the loop then checks both sources afresh.
    if (poll(fds, 2, -1) < 0) continue;
    // Any flag counts, so a hang-up or error on cancel_fd closes the box too.
    if (fds[1].revents) return false;
  }
}

void run(Box& box, int cancel_fd) {
  Atom wm_delete = XInternAtom(box.dpy, "WM_DELETE_WINDOW", False);
  // Makes the window manager's close button send a ClientMessage instead of cutting the X
  // connection.
  XSetWMProtocols(box.dpy, box.win, &wm_delete, 1);
  XMapRaised(box.dpy, box.win);
  bool open = true;
  while (open) {
    if (!wait_event(box, cancel_fd)) break;
    XEvent ev;
    XNextEvent(box.dpy, &ev);
    switch (ev.type) {
      case MapNotify:
        // Focus waits for the mapping, since X refuses it to a window that is not viewable.
        XSetInputFocus(box.dpy, box.win, RevertToParent, CurrentTime);
        break;
      case Expose:
        // count tells how many Expose events still follow; painting the whole box at the last one
        // is enough.
        if (ev.xexpose.count == 0) paint(box);
        break;
      case KeyPress: {
        KeySym sym = XLookupKeysym(&ev.xkey, 0);
        if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_Escape) open = false;
        break;
      }
      case ButtonRelease:
        if (in_button(box, ev.xbutton.x, ev.xbutton.y)) open = false;
        break;
      case ClientMessage:
        if (static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete) open = false;
        break;
      default:
        break;
    }
  }
}

// Where the message goes when no box can show it.
void box_to_stderr(const char* title, const char* message) { fprintf(stderr, "%s: %s\n", title, message); }

}  // namespace

void platform_error_box(const char* title, const char* message, int cancel_fd) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    box_to_stderr(title, message);
    return;
  }
  Box box{};
  box.dpy = dpy;
  box.font = XLoadQueryFont(dpy, "fixed");
  if (!box.font) {
    box_to_stderr(title, message);
    XCloseDisplay(dpy);
    return;
  }
  int screen = DefaultScreen(dpy);
  try {
    box.lines = split_lines(message);
    fit_to_screen(box, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen));
  } catch (const std::bad_alloc&) {
    // No memory for the box's text: the message goes where it goes without a display.
    box_to_stderr(title, message);
    // No window or graphics context exists yet, so only the font and the connection need
    // releasing.
    XFreeFont(dpy, box.font);
    XCloseDisplay(dpy);
    return;
  }
  layout(box);
  int x = (DisplayWidth(dpy, screen) - box.width) / 2;
  int y = (DisplayHeight(dpy, screen) - box.height) / 2;
  box.win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), x, y, box.width, box.height, 1,
                                BlackPixel(dpy, screen), WhitePixel(dpy, screen));
  // Selected before run maps the window, or the first MapNotify and Expose could be missed.
  XSelectInput(dpy, box.win,
               ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
  XSizeHints hints{};
  hints.flags = PPosition | PMinSize | PMaxSize;
  hints.x = x;
  hints.y = y;
  // Equal minimum and maximum ask the window manager for a fixed size, as layout runs only once.
  hints.min_width = hints.max_width = box.width;
  hints.min_height = hints.max_height = box.height;
  XSetWMNormalHints(dpy, box.win, &hints);
  set_title(box, title);
  box.gc = XCreateGC(dpy, box.win, 0, nullptr);
  XSetFont(dpy, box.gc, box.font->fid);
  run(box, cancel_fd);
  XFreeGC(dpy, box.gc);
  XFreeFont(dpy, box.font);
  XDestroyWindow(dpy, box.win);
  XCloseDisplay(dpy);
}
