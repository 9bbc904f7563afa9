// The window title, whole and in UTF-8 on every window system.
#include <SDL.h>
#include <SDL_syswm.h>

#include "host/host_window_impl.h"

namespace tessarine {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// SDL writes an X11 title through the process locale: in the C locale a character beyond ASCII leaves the
// UTF-8 name (_NET_WM_NAME, what window managers show) at its previous text and the legacy name
// (WM_NAME) garbled. Both names are set here as UTF-8 strings, with the Xlib that SDL already loaded.
struct X11Title {
  decltype(&XInternAtom) intern_atom = nullptr;
  decltype(&XChangeProperty) change_property = nullptr;
  decltype(&XFlush) flush = nullptr;
};

const X11Title& x11_title() {
  static const X11Title functions = [] {
    X11Title f;
    void* library = SDL_LoadObject("libX11.so.6");
    if (!library) return f;
    f.intern_atom = reinterpret_cast<decltype(&XInternAtom)>(SDL_LoadFunction(library, "XInternAtom"));
    f.change_property =
        reinterpret_cast<decltype(&XChangeProperty)>(SDL_LoadFunction(library, "XChangeProperty"));
    f.flush = reinterpret_cast<decltype(&XFlush)>(SDL_LoadFunction(library, "XFlush"));
    return f;
  }();
  return functions;
}

void set_x11_names(SDL_Window* window, const char* title) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  const X11Title& x = x11_title();
  if (!x.intern_atom || !x.change_property || !x.flush) return;
  Display* display = info.info.x11.display;
  const Atom utf8 = x.intern_atom(display, "UTF8_STRING", False);
  const int length = static_cast<int>(SDL_strlen(title));
  const auto* bytes = reinterpret_cast<const unsigned char*>(title);
  for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
    x.change_property(display, info.info.x11.window, x.intern_atom(display, name, False), utf8, 8,
                      PropModeReplace, bytes, length);
  }
  x.flush(display);
}
#else
void set_x11_names(SDL_Window*, const char*) {}
#endif

}  // namespace

void host_set_window_title(HostWindowImpl& impl, const char* title) {
  if (!impl.window) return;
  SDL_SetWindowTitle(impl.window, title);
  set_x11_names(impl.window, title);
}

}  // namespace tessarine
