#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quorvel needs.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libbrotli-dev libpng-dev zlib1g-dev
  # the opener: the desktop's launcher (xdg-open) and the launcher of a named application (gtk-launch)
  xdg-utils libgtk-3-bin
  # spell checking in text fields: the engine's Enchant backend and the US English dictionary
  libenchant-2-2 hunspell-en-us
  # the Debian package (cpack -G DEB computes its dependencies with dpkg-shlibdeps)
  dpkg-dev file
  # tests and benchmarks
  googletest libgtest-dev libbenchmark-dev xvfb xauth openbox xdotool x11-utils imagemagick
  desktop-file-utils appstream hunspell-en-gb
  # emptying the clipboard between the menu tests that share one application
  gir1.2-gtk-3.0
  # closing a window through the window manager (_NET_CLOSE_WINDOW), as its close button does
  wmctrl
  python3 python3-gi gir1.2-atspi-2.0 dbus dbus-x11 at-spi2-core
  # a self-signed certificate for the untrusted-certificate test
  openssl
  # coverage-guided fuzzing (scripts/fuzz-afl.sh): afl-fuzz and its runtime
  afl++
  # the unit suite under memcheck (scripts/test-valgrind.sh)
  valgrind
  # the chat-page benchmark: a real web chat client (Glowing Bear), its relay (WeeChat) and an IRC server
  glowing-bear weechat-headless weechat-plugins ngircd
  # the Wayland runs of the end-to-end tests: weston nested in Xvfb
  weston
  # re-rendering the icons (desktop/icons/render.sh)
  librsvg2-bin icnsutils
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
