#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: when everything is present it prints nothing and exits 0.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git clang clang-format lld
  libsdl2-dev libx11-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 mesa-utils-bin
  zlib1g-dev libpng-dev libjpeg-dev libgif-dev libfreetype-dev
  libogg-dev libvorbisidec-dev libopenal-dev libalut-dev libvorbis-dev libmpg123-dev libmp3lame-dev
  libjson-c-dev libzip-dev libcurl4-openssl-dev libssl-dev libbox2d-dev
  libgtest-dev libgmock-dev libbenchmark-dev libicu-dev fonts-dejavu-core
  lua5.4 luajit duktape-dev
  xvfb xdotool
  # pgrep: the tests find the processes a program started.
  procps
  # The program behind the runner's message boxes and its text, login and file dialogs.
  zenity
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
