// The launcher's connected game controllers: eight slots of opened controllers, refreshed every frame.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "vui/window.h"

namespace {

constexpr int32_t kSlots = 8;

// A slot is free while controller is null, and the other fields count only while it is set. The
// slot owns the opened handle until slot_close.
struct vui_pad_slot {
  SDL_JoystickID instance_id;
  SDL_GameController* controller;
  bool gyro_enabled;
};

vui_pad_slot g_slots[kSlots] = {};

// The controller test comes first because a cleared slot holds id 0, which SDL can also give to a
// real device.
vui_pad_slot* slot_find(SDL_JoystickID id) {
  for (vui_pad_slot& slot : g_slots) {
    if (slot.controller && slot.instance_id == id) return &slot;
  }
  return nullptr;
}

void slot_close(vui_pad_slot* slot) {
  if (slot->gyro_enabled) SDL_GameControllerSetSensorEnabled(slot->controller, SDL_SENSOR_GYRO, SDL_FALSE);
  SDL_GameControllerClose(slot->controller);
  *slot = {};
}

// index is SDL's position in the current device list and may shift between calls; id stays with
// the device while it is connected. A failed open leaves the slot free.
vui_pad_slot* slot_open(int index, SDL_JoystickID id) {
  for (vui_pad_slot& slot : g_slots) {
    if (slot.controller) continue;
    slot.controller = SDL_GameControllerOpen(index);
    if (!slot.controller) return nullptr;
    slot.instance_id = id;
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    char* mapping = SDL_GameControllerMapping(slot.controller);
    const char* name = SDL_GameControllerName(slot.controller);
    std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                 static_cast<unsigned>(id), name ? name : "Gamepad", guid, mapping ? mapping : "unknown");
    SDL_free(mapping);
    return &slot;
  }
  return nullptr;
}

}  // namespace

int32_t vui_pads_refresh(vui_pad_info* list, int32_t capacity, bool gyro_wanted) {
  if (!list || capacity <= 0) return 0;
  if (capacity > kSlots) capacity = kSlots;
  bool listed[kSlots] = {};
  int32_t count = 0;
  const int joysticks = SDL_NumJoysticks();
  for (int i = 0; i < joysticks && count < capacity; ++i) {
    if (!SDL_IsGameController(i)) continue;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    if (id < 0) continue;
    vui_pad_info& info = list[count++];
    // Cleared first so that has_mapping stays false for a pad that can't be opened below.
    info = {};
    info.instance_id = static_cast<uint32_t>(id);
    const char* name = SDL_GameControllerNameForIndex(i);
    tessarine::vui::copy_text_cut(info.name, sizeof info.name, name && *name ? name : "Gamepad");
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), info.guid, sizeof info.guid);
    vui_pad_slot* slot = slot_find(id);
    if (!slot) slot = slot_open(i, id);
    // The pad stays in the list even without a slot.
    if (!slot) continue;
    listed[slot - g_slots] = true;
    char* mapping = SDL_GameControllerMapping(slot->controller);
    info.has_mapping = mapping != nullptr;
    SDL_free(mapping);
    const bool has_gyro = SDL_GameControllerHasSensor(slot->controller, SDL_SENSOR_GYRO) == SDL_TRUE;
    if (gyro_wanted && has_gyro && !slot->gyro_enabled) {
      // Records success alone, so a sensor that failed to start is tried again at the next
      // refresh.
      slot->gyro_enabled =
          SDL_GameControllerSetSensorEnabled(slot->controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
    } else if (!gyro_wanted && slot->gyro_enabled) {
      SDL_GameControllerSetSensorEnabled(slot->controller, SDL_SENSOR_GYRO, SDL_FALSE);
      slot->gyro_enabled = false;
    }
  }
  // Closes what this pass did not list: unplugged pads and those beyond capacity. It runs after
  // the opens, so with all eight slots taken and one pad swapped for another, the new pad gets its
  // slot at the following refresh.
  for (int32_t i = 0; i < kSlots; ++i) {
    if (g_slots[i].controller && !listed[i]) slot_close(&g_slots[i]);
  }
  return count;
}

void vui_pads_close_all() {
  for (vui_pad_slot& slot : g_slots) {
    if (slot.controller) slot_close(&slot);
  }
}
