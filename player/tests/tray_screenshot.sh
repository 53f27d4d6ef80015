#!/usr/bin/env bash
# The real player on the demo disc on an X server with a panel that has a tray (Debian's trayer):
# its icon goes into the tray, the tip of the new disc pops up, the tooltip shows beside the icon
# under the pointer held over it, and the right button opens the tray menu. Screenshots of each go
# into <output folder> for a person to look at.
#   tray_screenshot.sh <bin folder> <output folder>
# Run it on an X server (xvfb-run). Ends with 77 (skipped) where trayer or xdotool is missing.
set -euo pipefail
bin=$1
out=$2
command -v trayer >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null || exit 77
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime HOME=$work/home TMPDIR=$work
export XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$XDG_CONFIG_HOME" "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb VELMORIN_AUDIO_SINK=null
"$bin/regsvr" /s "$bin/libtarvik.so"
mapfile -t made < <("$bin/mkdemo" "$work/demo")
export VELMORIN_CD_IMAGES=${made[0]}

trayer --edge top --align right --widthtype request --height 36 --SetDockType true \
  --transparent false --tint 0xd8d8d8 --expand true &
sleep 1
"$bin/velmorin" /nologo "/db:${made[1]}" "${made[0]}" >"$work/player.out" 2>&1 &
player=$!
for _ in $(seq 100); do
  grep -q "tray shows the player's icon" "$work/player.out" && break
  sleep 0.1
done
if ! grep -q "tray shows the player's icon" "$work/player.out"; then
  echo "the player did not put its icon into the tray:" >&2
  cat "$work/player.out" >&2
  exit 1
fi
# A first start asks whether the player should play audio CDs from now on; the answer No (Escape)
# leaves the desktop as it is.
for _ in $(seq 30); do
  for id in $(xdotool search --onlyvisible --name '^Velmorin$' 2>/dev/null); do
    w=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    if [ "${w:-0}" -gt 200 ]; then
      xdotool windowfocus --sync "$id" key Escape && asked=1
    fi
  done
  [ -n "${asked:-}" ] && break
  sleep 0.1
done
sleep 1
import -window root "$out/player_tray_new_disc_tip.png"
# The icon sits at the panel's right end, at the top of the screen.
width=$(xdotool getdisplaygeometry | cut -d' ' -f1)
sleep 8  # the new disc's tip goes
xdotool mousemove $((width - 12)) 18
sleep 0.3
xdotool mousemove $((width - 11)) 18
sleep 2
import -window root "$out/player_tray_tooltip.png"
# The right button on the icon opens the tray menu: its header, the track list and the entries.
xdotool mousemove $((width - 200)) 300
sleep 1
xdotool mousemove $((width - 12)) 18 click 3
sleep 1
import -window root "$out/player_tray_menu.png"
xdotool key Escape
sleep 0.5
kill -TERM $player
for _ in $(seq 50); do kill -0 $player 2>/dev/null || break; sleep 0.1; done
if kill -0 $player 2>/dev/null; then
  echo "note: the player did not end within 5 s of SIGTERM; killed" >&2
  kill -KILL $player
fi
wait $player || true
cat "$work/player.out"
