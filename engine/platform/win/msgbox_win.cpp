// The error box on Windows: the system's own message box, with the error icon and no owner
// window (it stands on its own, in the taskbar too, whichever thread shows it). While it is
// open, a timer of the calling thread, which the box's own message loop serves, looks at
// the cancel pipe: a run asked to end closes the box as if dismissed.
#include "engine/platform/msgbox.h"

#include "engine/platform/signal.h"
#include "engine/platform/win/wide.h"

namespace {

// How often an open box looks at the cancel pipe.
constexpr UINT kCancelPollMs = 50;

// The box open on this thread (one at a time: MessageBoxW returns before the next).
struct OpenBox {
  int cancel_fd = -1;
};
thread_local OpenBox t_box;

BOOL CALLBACK close_box(HWND window, LPARAM) {
  // The box is a dialog of the system's class "#32770".
  wchar_t name[16];
  if (GetClassNameW(window, name, 16) && lstrcmpW(name, L"#32770") == 0) EndDialog(window, IDOK);
  return TRUE;
}

void CALLBACK look_at_cancel(HWND, UINT, UINT_PTR, DWORD) {
  if (t_box.cancel_fd >= 0 && platform_wake_pending(t_box.cancel_fd))
    EnumThreadWindows(GetCurrentThreadId(), close_box, 0);
}

}  // namespace

void platform_error_box(const char* title, const char* message, int cancel_fd) {
  // UTF-8 in, the wide call out: the message may name files in any language.
  std::wstring wide_title = platform_wide(title), wide_message = platform_wide(message);
  if (wide_message.empty() && *message) wide_message = L"(the message is not UTF-8: see the log)";
  t_box.cancel_fd = cancel_fd;
  UINT_PTR timer = cancel_fd >= 0 ? SetTimer(nullptr, 0, kCancelPollMs, look_at_cancel) : 0;
  MessageBoxW(nullptr, wide_message.c_str(), wide_title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  if (timer) KillTimer(nullptr, timer);
  t_box = OpenBox{};
}
