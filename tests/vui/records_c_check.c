/* The public header is C: it compiles as C11 and its layout checks hold there too. */
#include "vui/vui.h"

int vui_records_c_check(void) {
  vui_settings settings = {0};
  vui_host_desc desc = {0};
  settings.scale = 3;
  return vui_host_desc_apply_system("gba", &desc) + settings.scale;
}
