// The Nintendo 64 transfer pak: a Game Boy cartridge and its battery save per controller port, read by the
// host's callback.
#include <cstring>

#include "vui/vui_internal.h"

// vui_pak_kind_of_port returns an index into this table, so the order is fixed; the last column
// decides whether vui_tpak_visible counts the port.
const vui_pak_kind_row vui_pak_kinds[2] = {{0, "None", false}, {1, "Transfer Pak", true}};

namespace {

// The model is tested first because the port count is asked of it.
bool port_ok(const vui_model* m, int32_t port) {
  return m && port >= 0 && port < vui_pak_port_count(m);
}

}  // namespace

// The stored kind has three states: positive means a pak, negative means switched off, and 0
// follows the cartridge path. A stored 0 with a path set gives 1.
int32_t vui_pak_kind_of_port(const vui_model* model, int32_t port) {
  if (!port_ok(model, port)) return 0;
  const int32_t kind = model->settings.pak_kind[port];
  if (kind > 0) return 1;
  if (kind < 0) return 0;
  return model->settings.tpak_cart_paths[port][0] ? 1 : 0;
}

// Stores -1 for off, not 0, because a port that still has a cartridge path would read as a
// Transfer Pak again.
void vui_pak_kind_toggle(vui_model* model, int32_t port) {
  if (!port_ok(model, port)) return;
  model->settings.pak_kind[port] = vui_pak_kind_of_port(model, port) == 0 ? 1 : -1;
}

void vui_tpak_cart_load(vui_model* model, int32_t port) {
  if (!model || port < 0 || port >= VUI_PAK_PORTS) return;
  vui_sibling& s = model->sibling;
  // The old result is cleared before anything can fail, so a missing callback, an empty path or a
  // refusal leaves the port unloaded.
  s.tpak_info[port] = vui_tpak_info{};
  s.tpak_loaded[port] = false;
  const char* cart = model->settings.tpak_cart_paths[port];
  const char* save = model->settings.tpak_save_paths[port];
  if (!model->host.tpak_callback || !cart[0]) return;
  vui_tpak_info info = {};
  if (!model->host.tpak_callback(cart, save[0] ? save : nullptr, &info)) return;
  // The host's texts are drawn as they are: each ends inside its field.
  info.title[sizeof info.title - 1] = '\0';
  info.save_text[sizeof info.save_text - 1] = '\0';
  info.cart_id[sizeof info.cart_id - 1] = '\0';
  s.tpak_info[port] = info;
  s.tpak_loaded[port] = true;
}

void vui_tpak_cart_set(vui_model* model, int32_t port, const char* path) {
  if (!port_ok(model, port) || !vui_store_path(model->settings.tpak_cart_paths[port], path)) return;
  // Choosing a cartridge turns the pak on, even after it was switched off; an empty path leaves
  // the kind alone.
  if (model->settings.tpak_cart_paths[port][0]) model->settings.pak_kind[port] = 1;
  vui_tpak_cart_load(model, port);
}

void vui_tpak_save_set(vui_model* model, int32_t port, const char* path) {
  if (!port_ok(model, port) || !vui_store_path(model->settings.tpak_save_paths[port], path)) return;
  vui_tpak_cart_load(model, port);
}

void vui_tpak_cart_remove(vui_model* model, int32_t port) {
  if (!port_ok(model, port)) return;
  model->settings.tpak_cart_paths[port][0] = '\0';
  model->settings.tpak_save_paths[port][0] = '\0';
  model->settings.pak_kind[port] = 0;
  // With the path now empty, this call only clears the loaded state.
  vui_tpak_cart_load(model, port);
}

bool vui_tpak_visible(const vui_model* model) {
  const int32_t ports = model ? vui_pak_port_count(model) : 0;
  for (int32_t port = 0; port < ports; ++port) {
    if (vui_pak_kinds[vui_pak_kind_of_port(model, port)].has_card) return true;
  }
  return false;
}
