// The launcher entry of a program built without the launcher window: the host goes on with its options.
#include <cstdio>

#include "vui/vui.h"

extern "C" int vui_run_window(const char*, vui_settings*, const vui_host_desc*, const char*, const char*,
                              char*, size_t) {
  std::fprintf(stderr, "[launcher] this build has no launcher window\n");
  return 2;
}
