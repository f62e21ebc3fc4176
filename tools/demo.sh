#!/usr/bin/env bash
# A whole rally on this machine: crnode (nodes NET and PONTE), race direction
# (crbase) and two controls of stage 1 (crpost: the start control straight to
# NET, the finish control through the relay PONTE), each in a tmux window of
# its own, in its own folder under the build tree; and race direction's board
# (crboard) as a text screen and as a page.
#
# Leaving tmux (Ctrl-B d) ends the demo: crnode and everything it started stop.
#
#   tools/demo.sh [BUILD] [--keep]
#
# Each demo is a fresh rally in BUILD/demo (BUILD defaults to build); the last
# one's folder is kept as BUILD/demo.prev. With --keep the demo goes on with
# the last one's folders: LOG, prn and results.db as they were. CR_DEMO_DIR
# puts the demo folder elsewhere (the tests use a scratch folder).
set -euo pipefail

build=build
keep=0
for arg in "$@"; do
  case $arg in
    --keep) keep=1 ;;
    -*) echo "demo: unknown option $arg (usage: demo.sh [BUILD] [--keep])" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac
bin="$build/bin"
demo=${CR_DEMO_DIR:-$build/demo}
# One tmux server per demo folder, so that demos of two checkouts (or a test's)
# never stop each other.
sock="crdemo-$(printf '%s' "$demo" | cksum | cut -d' ' -f1)"
session=rally
# The programs need 80x25; tmux's status line takes one row more.
need_cols=80
need_rows=26

for p in crnode crbase crpost; do
  [ -x "$bin/$p" ] || { echo "demo: $bin/$p is missing; run 'make' first" >&2; exit 1; }
done
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "demo: needs a terminal (run 'make demo' in a terminal of at least ${need_cols}x${need_rows})" >&2
  exit 1
fi
read -r rows cols < <(stty size 2>/dev/null || echo "0 0")
if [ "$rows" -lt "$need_rows" ] || [ "$cols" -lt "$need_cols" ]; then
  {
    echo "demo: this terminal is ${cols}x${rows}; the demo needs at least ${need_cols}x${need_rows}:"
    echo "demo: 25 rows for the programs and one for tmux's status line."
    echo "demo: make the window ${need_cols}x${need_rows} or larger and run 'make demo' again."
  } >&2
  exit 1
fi

stop_demo() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  if [ -f "$demo/crnode.pid" ]; then
    pid=$(cat "$demo/crnode.pid")
    # Only the crnode this demo started.
    if [ -n "$pid" ] && [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$(readlink -f "$bin/crnode")" ]; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$demo/crnode.pid"
  fi
}

# Whatever an earlier demo of this folder left running stops. A fresh rally
# keeps the last one's folder as demo.prev (the one before that goes).
stop_demo
if [ "$keep" = 0 ] && [ -e "$demo" ]; then
  rm -rf "$demo.prev"
  mv "$demo" "$demo.prev"
fi
mkdir -p "$demo/direzione" "$demo/partenza" "$demo/arrivo"

# Configuration files, so that the pages come up filled in (Enter through them).
printf 'DIREZIONE DIREZ\r\nPONTE \r\nNET NET\r\n' > "$demo/direzione/crbase.cfg"
printf 'NOMINATIVO PART1\r\nSTAZIONE PARTENZA\r\nPROVA 1\r\nNET NET\r\nDIREZIONE DIREZ\r\n' \
  > "$demo/partenza/crpost.cfg"
printf 'NOMINATIVO ARR1\r\nSTAZIONE ARRIVO\r\nPROVA 1\r\nPONTE PONTE\r\nNET NET\r\nDIREZIONE DIREZ\r\n' \
  > "$demo/arrivo/crpost.cfg"

# crnode on a loopback port that the system picks among the free ones (never
# one a TNC or another demo holds); the programs learn it through CR_DRIVER.
"$bin/crnode" --listen 127.0.0.1:0 --node NET --node PONTE > "$demo/crnode.log" 2>&1 &
echo $! > "$demo/crnode.pid"
port=""
for _ in $(seq 50); do
  port=$(sed -n 's/^crnode in ascolto su .*:\([0-9]*\)$/\1/p' "$demo/crnode.log" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "demo: crnode did not start:" >&2; cat "$demo/crnode.log" >&2; stop_demo; exit 1
fi
trap stop_demo EXIT
driver="agw:127.0.0.1:$port"

# Each window runs its program again after it ends, until the demo is left.
window_cmd() {  # folder program
  printf 'cd %q && while true; do CR_DRIVER=%q CR_PRINTER=prn %q; echo; read -r -p "%s ended. Enter starts it again. " _; done' \
    "$demo/$1" "$driver" "$bin/$2" "$2"
}

# Short window names, so that the status line fits 80 columns:
#   0 direz  crbase, race direction     1 part  crpost, start control
#   2 arr    crpost, finish control     3 board crboard's text screen
#   4 web    crboard's page
tmux -L "$sock" -f /dev/null new-session -d -s "$session" -n direz -x "$need_cols" -y "$need_rows" \
  "$(window_cmd direzione crbase)"
# Esc reaches the programs at once: they tell a lone Esc from an Alt key
# themselves (within 25 ms), so Esc and a command typed after it stay a
# command line. tmux's own wait (500 ms by default) would join them into Alt.
tmux -L "$sock" set -s escape-time 0
tmux -L "$sock" new-window -t "$session" -n part "$(window_cmd partenza crpost)"
tmux -L "$sock" new-window -t "$session" -n arr "$(window_cmd arrivo crpost)"
# Race direction's board beside crbase, on its results journal: the text
# screen, and the page for a browser (on 127.0.0.1:8080, or a free port when
# 8080 is taken; its window shows the address).
board_cmd() {  # crboard arguments
  printf 'cd %q && while true; do %s; echo; read -r -p "crboard ended. Enter starts it again. " _; done' \
    "$demo/direzione" "$1"
}
if [ -x "$bin/crboard" ]; then
  tmux -L "$sock" new-window -t "$session" -n board "$(board_cmd "$(printf %q "$bin/crboard")")"
  tmux -L "$sock" new-window -t "$session" -n web \
    "$(board_cmd "$(printf '%q --web 8080 || %q --web 0' "$bin/crboard" "$bin/crboard")")"
fi
tmux -L "$sock" set -g status-style "bg=blue,fg=white"
tmux -L "$sock" set -g status-left-length 0
tmux -L "$sock" set -g status-left ""
tmux -L "$sock" set -g status-right-length 40
tmux -L "$sock" set -g status-right " Ctrl-B 0-4: window  Ctrl-B d: leave "
tmux -L "$sock" set -g window-size largest
tmux -L "$sock" select-window -t "$session:direz"
env -u TMUX tmux -L "$sock" attach -t "$session"
