/*
 * Answers what is held right now, either by asking SDL's devices or by replaying the events it was
 * shown. SdlInputSource keeps no state of its own and reads the controller and sensor handles in
 * the window's record on each call. TrackedInputSource is fed through observe and the set_
 * methods, and its queries return what those stored, so events must be observed before they are
 * asked about. pad_code_active works on either source through the shared interface.
 */
#include "host/host_input.h"

#include "host/host_window_impl.h"

namespace tessarine {

namespace {

constexpr int kPadAxisBase = 100;
constexpr int kPadChordBase = 1000;
constexpr int kLastChordButton = 20;
constexpr int kAxisThreshold = 16000;

}  // namespace

bool pad_code_active(HostInputSource& in, int code) {
  if (code <= 0) return false;
  if (code < kPadAxisBase) {
    const int button = code - 1;
    // Codes 1 to 21 reach buttons 0 to 20; codes 22 to 99 are inactive without the source being
    // asked.
    return button <= kLastChordButton && in.pad_button(static_cast<SDL_GameControllerButton>(button));
  }
  if (code < kPadChordBase) {
    // Two codes share an axis: 102 and 103 both give axis 1, the even one for the negative side
    // and the odd one for the positive. Code 112 would be axis 6 and is refused.
    const int axis = (code - kPadAxisBase) / 2;
    if (axis > 5) return false;
    const int16_t v = in.pad_axis(static_cast<SDL_GameControllerAxis>(axis));
    return (code & 1) ? v >= kAxisThreshold : v <= -kAxisThreshold;
  }
  const uint32_t mask = static_cast<uint32_t>(code - kPadChordBase);
  // Code 1000 has an empty mask, which the loop below would report as held since no button is
  // missing. Bits above 20 are refused rather than ignored. Code 1005 is mask 5, so buttons 0 and
  // 2 must both be down.
  if (mask == 0 || (mask >> (kLastChordButton + 1)) != 0) return false;
  for (int button = 0; button <= kLastChordButton; ++button) {
    if ((mask & (1u << button)) && !in.pad_button(static_cast<SDL_GameControllerButton>(button))) return false;
  }
  return true;
}

bool SdlInputSource::key_down(SDL_Scancode scancode) {
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  return state && scancode > 0 && scancode < count && state[scancode];
}

uint16_t SdlInputSource::modifiers() { return static_cast<uint16_t>(SDL_GetModState()); }

bool SdlInputSource::pad_attached() {
  return impl_->controller && SDL_GameControllerGetAttached(impl_->controller);
}

bool SdlInputSource::pad_button(SDL_GameControllerButton button) {
  return impl_->controller && SDL_GameControllerGetButton(impl_->controller, button);
}

int16_t SdlInputSource::pad_axis(SDL_GameControllerAxis axis) {
  return impl_->controller ? SDL_GameControllerGetAxis(impl_->controller, axis) : 0;
}

void SdlInputSource::mouse(int* dx, bool* left_held) {
  int x = 0, y = 0;
  // SDL restarts its relative count at each call, so a second reader would take motion away from
  // the first.
  const Uint32 buttons = SDL_GetRelativeMouseState(&x, &y);
  *dx = x;
  *left_held = (buttons & SDL_BUTTON_LMASK) != 0;
}

bool SdlInputSource::device_gyro_open() { return impl_->gyro_sensor != nullptr; }

bool SdlInputSource::read_device_gyro(float xyz[3]) {
  return impl_->gyro_sensor && SDL_SensorGetData(impl_->gyro_sensor, xyz, 3) == 0;
}

bool SdlInputSource::controller_gyro_enabled() { return impl_->controller && impl_->controller_gyro; }

bool SdlInputSource::read_controller_gyro(float xyz[3]) {
  return impl_->controller && SDL_GameControllerGetSensorData(impl_->controller, SDL_SENSOR_GYRO, xyz, 3) == 0;
}

void TrackedInputSource::observe(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // The range check guards the array index; scancode 0 is SDL's unknown key.
      if (e.key.keysym.scancode > 0 && e.key.keysym.scancode < SDL_NUM_SCANCODES)
        keys_[e.key.keysym.scancode] = e.type == SDL_KEYDOWN;
      mods_ = e.key.keysym.mod;
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      // A pad event is proof enough of a pad; observe never clears this, only
      // set_pad_attached(false) does.
      pad_attached_ = true;
      if (e.cbutton.button < SDL_CONTROLLER_BUTTON_MAX) buttons_[e.cbutton.button] = e.type == SDL_CONTROLLERBUTTONDOWN;
      break;
    case SDL_CONTROLLERAXISMOTION:
      pad_attached_ = true;
      if (e.caxis.axis < SDL_CONTROLLER_AXIS_MAX) axes_[e.caxis.axis] = e.caxis.value;
      break;
    case SDL_MOUSEMOTION:
      // Motion adds up across events until mouse() hands it over and zeroes it: 3, then -1, reads
      // as 2.
      mouse_dx_ += e.motion.xrel;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT) mouse_left_ = e.type == SDL_MOUSEBUTTONDOWN;
      break;
    default:
      break;
  }
}

bool TrackedInputSource::key_down(SDL_Scancode scancode) {
  return scancode > 0 && scancode < SDL_NUM_SCANCODES && keys_[scancode];
}

bool TrackedInputSource::pad_button(SDL_GameControllerButton button) {
  return button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX && buttons_[button];
}

int16_t TrackedInputSource::pad_axis(SDL_GameControllerAxis axis) {
  return axis >= 0 && axis < SDL_CONTROLLER_AXIS_MAX ? axes_[axis] : 0;
}

void TrackedInputSource::mouse(int* dx, bool* left_held) {
  *dx = mouse_dx_;
  *left_held = mouse_left_;
  mouse_dx_ = 0;
}

bool TrackedInputSource::read_device_gyro(float xyz[3]) {
  // On false, xyz is left as the caller had it.
  if (!device_gyro_open_) return false;
  for (int i = 0; i < 3; ++i) xyz[i] = device_gyro_[i];
  return true;
}

bool TrackedInputSource::read_controller_gyro(float xyz[3]) {
  if (!controller_gyro_enabled_) return false;
  for (int i = 0; i < 3; ++i) xyz[i] = controller_gyro_[i];
  return true;
}

void TrackedInputSource::set_device_gyro(float x, float y, float z) {
  // Setting a rate also marks the sensor open, and no method closes it again.
  device_gyro_open_ = true;
  device_gyro_[0] = x;
  device_gyro_[1] = y;
  device_gyro_[2] = z;
}

void TrackedInputSource::set_controller_gyro(float x, float y, float z) {
  controller_gyro_enabled_ = true;
  controller_gyro_[0] = x;
  controller_gyro_[1] = y;
  controller_gyro_[2] = z;
}

}  // namespace tessarine
