// The window title under a real X server: what window managers and the legacy name show.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/host_window.h"
#include "host/host_window_impl.h"
#include "host_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <SDL_syswm.h>

namespace tessarine {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// An X11 text property of the window: its type name and its bytes.
std::pair<std::string, std::string> x11_name(SDL_Window* window, const char* property) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {"<no x11>", ""};
  Display* display = info.info.x11.display;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, info.info.x11.window, XInternAtom(display, property, False), 0, 1024, False,
                         AnyPropertyType, &type, &format, &items, &left, &data) != Success ||
      !data)
    return {"<none>", ""};
  std::string value(reinterpret_cast<const char*>(data), items);
  XFree(data);
  char* type_name = XGetAtomName(display, type);
  std::string type_text = type_name ? type_name : "";
  if (type_name) XFree(type_name);
  return {type_text, value};
}

uint32_t g_title_clock = 0;

// Under a real X server both names of the window carry the whole title as UTF-8: the legacy name and the
// one window managers show, the fps rate and the non-ASCII characters included.
TEST(HostWindowX11, TitleIsWholeUtf8InBothNames) {
#if defined(__SANITIZE_ADDRESS__)
  // SDL's X11 driver and the libraries it loads keep allocations to exit, under stacks that name no module.
  struct LeaksOfThisTestIgnored {
    LeaksOfThisTestIgnored() { __lsan_disable(); }
    ~LeaksOfThisTestIgnored() { __lsan_enable(); }
  } leaks_ignored;
#endif
  test_support::XvfbServer x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  const char* old_display = SDL_getenv("DISPLAY");
  const std::string display_before = old_display ? old_display : "";
  SDL_setenv("DISPLAY", x.display().c_str(), 1);
  SDL_setenv("SDL_VIDEODRIVER", "x11", 1);
  SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
  HostWindow w;
  const std::string base = "Zephyrion \xC3\xA9t\xC3\xA9";
  ASSERT_TRUE(host_window_init(w, 1, 240, 160, base.c_str(), nullptr, false, false, false, true))
      << SDL_GetError();
  SDL_Window* window = host_impl(w)->window;
  const std::pair<std::string, std::string> base_name{"UTF8_STRING", base};
  EXPECT_EQ(x11_name(window, "_NET_WM_NAME"), base_name);
  EXPECT_EQ(x11_name(window, "WM_NAME"), base_name);

  host_window_set_clock(
      w, [](void*) { return g_title_clock; }, nullptr);
  host_window_set_show_fps(w, true);
  const std::vector<uint8_t> frame(240 * 160 * 3, 0);
  g_title_clock = 1000;
  host_window_present(w, frame.data());
  g_title_clock = 1600;
  host_window_present(w, frame.data());
  // Two frames in 600 ms.
  const std::pair<std::string, std::string> fps_name{"UTF8_STRING", base + " \xE2\x80\x94 3.3 fps"};
  EXPECT_EQ(x11_name(window, "_NET_WM_NAME"), fps_name);
  EXPECT_EQ(x11_name(window, "WM_NAME"), fps_name);

  host_window_set_show_fps(w, false);
  EXPECT_EQ(x11_name(window, "_NET_WM_NAME"), base_name);
  EXPECT_EQ(x11_name(window, "WM_NAME"), base_name);
  host_window_destroy(w);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
  SDL_setenv("DISPLAY", display_before.c_str(), 1);
}
#endif

}  // namespace
}  // namespace tessarine
