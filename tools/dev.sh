#!/usr/bin/env bash
# Set-up, build, run and test on Debian: installs missing packages, configures, builds.
#   tools/dev.sh run [ARGS...]   build, then the launcher and the demo cartridge in a window (headless with
#                                a PNG of its last frame when there is no display)
#   tools/dev.sh test            build, then run every test; then the threaded tests under ThreadSanitizer
#   tools/dev.sh test --sanitize the same with AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

packages=(cmake ninja-build g++ pkg-config libsdl2-dev libimgui-dev libstb-dev libgl-dev libgl1-mesa-dri xvfb xauth
  tcc libtcc-dev gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi libgtest-dev libgmock-dev
  libbenchmark-dev libcapstone-dev libfreetype-dev libharfbuzz-dev fonts-lato fonts-noto-core fonts-noto-cjk
  fonts-noto-color-emoji)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "dev.sh: installing ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}"
}

command=${1:-}
shift || true
preset=default
if [ "${1:-}" = "--sanitize" ]; then
  preset=sanitize
  shift
  # SDL2's drivers keep some allocations until exit; those are not ours to report.
  export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi

install_missing
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

case "$command" in
  run)
    out="$root/build/run"
    mkdir -p "$out"
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
      # The launcher first (the build's rom.cfg and bios.cfg name the demo images), then a paced window with
      # sound until it is closed (Escape also quits).
      build/bin/tessarine --save "$out/demo.sav" "$@"
    else
      # No display: 600 frames headless (about ten seconds of game time); the last frame as a PNG.
      build/bin/tessarine --rom build/guest/demo.gba --bios build/guest/test_bios.bin --no-window --frames 600 \
        --dump-png "$out/last_frame.png" --save "$out/demo.sav" "$@"
      echo "dev.sh: last frame: $out/last_frame.png"
    fi
    echo "dev.sh: battery save: $out/demo.sav"
    ;;
  test)
    ctest --preset "$preset" -j "$(nproc)"
    if [ "$preset" = default ]; then
      # The threaded tests (debug server, run control, the program in TCP mode, the save writer) under ThreadSanitizer.
      cmake --preset tsan >/dev/null
      cmake --build --preset tsan
      ctest --preset tsan -j "$(nproc)"
    fi
    ;;
  *)
    echo "usage: tools/dev.sh run|test [--sanitize]" >&2
    exit 2
    ;;
esac
