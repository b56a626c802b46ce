#!/bin/sh
# Renders the window's pages into docs/gui-*.png as a user would see them on their own machine:
# the build installed under /opt/ovix-<version> and HOME=/home/user, both mounted in a private
# mount namespace (so no path of the machine that renders them shows), one webcam in the device
# listing (the libv4l2 double with a preloaded camera) and, on the Live view, a game's tracker
# on a rendered face (tests/gui/face_preview_peer.cpp).
#
#   scripts/gui-screenshots.sh [BUILD_DIR]      (default build/release; needs root for unshare)
#
# OVIX_SHOT_LIVE=own renders the Live view from the window's own tracker instead, libftlm on
# the preloaded camera's rendered face: the whole chain, once the landmark tracker fills the
# frames' face reports.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build/release}" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" >/dev/null
prefix=$(cd "$stage/opt" && ls -d ovix-* | head -n 1)
mkdir -p "$stage/out" "$stage/v4l"
export OVX_SHOT_STAGE="$stage" OVX_SHOT_PREFIX="$prefix" OVX_SHOT_BUILD="$build" OVX_SHOT_HOME="$HOME"
unshare -m --propagation private sh -eu -c '
  mount -t tmpfs none /opt && mkdir "/opt/$OVX_SHOT_PREFIX"
  mount --bind "$OVX_SHOT_STAGE/opt/$OVX_SHOT_PREFIX" "/opt/$OVX_SHOT_PREFIX"
  mount -t tmpfs none /home && mkdir -m 700 /home/user
  mount -t tmpfs none /run/user && mkdir -m 700 /run/user/1000
  export HOME=/home/user XDG_RUNTIME_DIR=/run/user/1000 QT_QPA_PLATFORM=offscreen LANG=C.UTF-8
  export OVIX_V4L_DEV_DIR="$OVX_SHOT_STAGE/v4l"
  export LD_PRELOAD="$OVX_SHOT_BUILD/lib/libfakev4l2.so:$OVX_SHOT_BUILD/lib/libovx_gui_shot_cameras.so"
  bin="/opt/$OVX_SHOT_PREFIX/bin"
  cd "$HOME"
  "$bin/ovix" config init --device webcam-face --model face-landmarks --id "Integrated Camera" >/dev/null
  for page in device model profiles games; do
    "$bin/ovix-gui" --screenshot $page "$OVX_SHOT_STAGE/out/gui-$page.png" >/dev/null
  done
  if [ "${OVIX_SHOT_LIVE:-peer}" = own ]; then
    "$bin/ovix" config set Webcam-face Pixel-format YUYV >/dev/null
    OVIX_SHOT_FACE=1 "$bin/ovix-gui" --screenshot live "$OVX_SHOT_STAGE/out/gui-live.png" --start >/dev/null
  else
    "$OVX_SHOT_BUILD/bin/ovx_gui_face_peer" > "$OVX_SHOT_STAGE/peer.out" &
    peer=$!
    while ! grep -q ready "$OVX_SHOT_STAGE/peer.out"; do
      kill -0 $peer || exit 1
      sleep 0.1
    done
    "$bin/ovix-gui" --screenshot live "$OVX_SHOT_STAGE/out/gui-live.png" >/dev/null
    kill $peer
    wait $peer || true
  fi
  # The texts the pages show come from these commands: none may name the rendering machine.
  { "$bin/ovix" devices; "$bin/ovix" wine check; } > "$OVX_SHOT_STAGE/texts" 2>&1 || true
  for p in "$OVX_SHOT_BUILD" "$OVX_SHOT_STAGE" "$OVX_SHOT_HOME"; do
    if grep -qF "$p" "$OVX_SHOT_STAGE/texts"; then
      echo "gui-screenshots: the pages would show $p" >&2
      exit 1
    fi
  done
'
cp "$stage"/out/gui-*.png "$src/docs/"
echo "Wrote $(cd "$stage/out" && ls gui-*.png | sed "s|^|docs/|" | tr "\n" " ")"
