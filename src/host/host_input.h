// Where the event pump reads held input: keys, modifiers, controller buttons and axes, the relative mouse,
// and the gyro sensors. The SDL source reads the devices; the tracked source follows the events the pump
// sees, so input pushed as SDL events (scripts, tests) counts as held.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace tessarine {

struct HostWindowImpl;

class HostInputSource {
 public:
  virtual ~HostInputSource() = default;
  // Every event the pump takes from the queue, before it handles it.
  virtual void observe(const SDL_Event& event) {}
  virtual bool key_down(SDL_Scancode scancode) = 0;
  virtual uint16_t modifiers() = 0;
  virtual bool pad_attached() = 0;
  virtual bool pad_button(SDL_GameControllerButton button) = 0;
  virtual int16_t pad_axis(SDL_GameControllerAxis axis) = 0;
  // Relative horizontal motion since the last call and whether the left button is held.
  virtual void mouse(int* dx, bool* left_held) = 0;
  virtual bool device_gyro_open() = 0;
  virtual bool read_device_gyro(float xyz[3]) = 0;
  virtual bool controller_gyro_enabled() = 0;
  virtual bool read_controller_gyro(float xyz[3]) = 0;
};

// A launcher pad code is active: 1..99 button (code - 1) held; 100..999 axis (code - 100) / 2 past 16000 in
// the direction of the code's lowest bit; 1000 and up a chord, active while every button of its mask
// (code - 1000, bit n = button n, buttons 0..20) is held.
bool pad_code_active(HostInputSource& in, int code);

// Reads SDL's keyboard and mouse state and the window's open controller and sensor.
class SdlInputSource final : public HostInputSource {
 public:
  explicit SdlInputSource(HostWindowImpl* impl) : impl_(impl) {}
  bool key_down(SDL_Scancode scancode) override;
  uint16_t modifiers() override;
  bool pad_attached() override;
  bool pad_button(SDL_GameControllerButton button) override;
  int16_t pad_axis(SDL_GameControllerAxis axis) override;
  void mouse(int* dx, bool* left_held) override;
  bool device_gyro_open() override;
  bool read_device_gyro(float xyz[3]) override;
  bool controller_gyro_enabled() override;
  bool read_controller_gyro(float xyz[3]) override;

 private:
  HostWindowImpl* impl_;
};

// Held state built from the events themselves; controller events mark a pad attached. Gyro rates are
// whatever was last set.
class TrackedInputSource final : public HostInputSource {
 public:
  void observe(const SDL_Event& event) override;
  bool key_down(SDL_Scancode scancode) override;
  uint16_t modifiers() override { return mods_; }
  bool pad_attached() override { return pad_attached_; }
  bool pad_button(SDL_GameControllerButton button) override;
  int16_t pad_axis(SDL_GameControllerAxis axis) override;
  void mouse(int* dx, bool* left_held) override;
  bool device_gyro_open() override { return device_gyro_open_; }
  bool read_device_gyro(float xyz[3]) override;
  bool controller_gyro_enabled() override { return controller_gyro_enabled_; }
  bool read_controller_gyro(float xyz[3]) override;

  void set_device_gyro(float x, float y, float z);
  void set_controller_gyro(float x, float y, float z);
  void set_pad_attached(bool attached) { pad_attached_ = attached; }

 private:
  bool keys_[SDL_NUM_SCANCODES] = {};
  uint16_t mods_ = 0;
  bool pad_attached_ = false;
  bool buttons_[SDL_CONTROLLER_BUTTON_MAX] = {};
  int16_t axes_[SDL_CONTROLLER_AXIS_MAX] = {};
  int mouse_dx_ = 0;
  bool mouse_left_ = false;
  bool device_gyro_open_ = false;
  float device_gyro_[3] = {};
  bool controller_gyro_enabled_ = false;
  float controller_gyro_[3] = {};
};

// Milliseconds for the rewind repeat and the fps title; SDL's tick count unless replaced.
using HostClock = uint32_t (*)(void* user);

}  // namespace tessarine
