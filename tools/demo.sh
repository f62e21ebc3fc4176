#!/usr/bin/env bash
# A whole rally on this machine: crnode (nodes NET and PONTE), race direction
# (crbase) and two controls of stage 1 (crpost: the start control straight to
# NET, the finish control through the relay PONTE), each in a tmux window of
# its own, in its own folder under the build tree; and race direction's board
# (crboard) as a text screen and as a page.
#
# Leaving tmux (Ctrl-B d) ends the demo: crnode and everything it started stop.
set -euo pipefail

build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/$build/bin"
demo="$root/$build/demo"
sock=crdemo
session=rally

for p in crnode crbase crpost; do
  [ -x "$bin/$p" ] || { echo "demo: $bin/$p is missing; run 'make' first" >&2; exit 1; }
done
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "demo: needs a terminal (run 'make demo' in a terminal of at least 80x25)" >&2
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

# A second demo starts clean: whatever an earlier one left running stops.
stop_demo
mkdir -p "$demo/direzione" "$demo/partenza" "$demo/arrivo"

# Configuration files, so that the pages come up filled in (Enter through them).
printf 'DIREZIONE DIREZ\r\nPONTE \r\nNET NET\r\n' > "$demo/direzione/crbase.cfg"
printf 'NOMINATIVO PART1\r\nSTAZIONE PARTENZA\r\nPROVA 1\r\nNET NET\r\nDIREZIONE DIREZ\r\n' \
  > "$demo/partenza/crpost.cfg"
printf 'NOMINATIVO ARR1\r\nSTAZIONE ARRIVO\r\nPROVA 1\r\nPONTE PONTE\r\nNET NET\r\nDIREZIONE DIREZ\r\n' \
  > "$demo/arrivo/crpost.cfg"

# crnode on a free loopback port (8000 when it is free).
"$bin/crnode" --listen 127.0.0.1:0 --node NET --node PONTE > "$demo/crnode.log" 2>&1 &
echo $! > "$demo/crnode.pid"
port=""
for _ in $(seq 50); do
  port=$(sed -n 's/^crnode listening on .*:\([0-9]*\)$/\1/p' "$demo/crnode.log" | head -n 1)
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

tmux -L "$sock" -f /dev/null new-session -d -s "$session" -n direzione -x 80 -y 26 "$(window_cmd direzione crbase)"
tmux -L "$sock" new-window -t "$session" -n partenza "$(window_cmd partenza crpost)"
tmux -L "$sock" new-window -t "$session" -n arrivo "$(window_cmd arrivo crpost)"
# Race direction's board beside crbase, on its results journal: the text
# screen, and the page for a browser (on 127.0.0.1:8080, or a free port when
# 8080 is taken; its window shows the address).
board_cmd() {  # crboard arguments
  printf 'cd %q && while true; do %s; echo; read -r -p "crboard ended. Enter starts it again. " _; done' \
    "$demo/direzione" "$1"
}
if [ -x "$bin/crboard" ]; then
  tmux -L "$sock" new-window -t "$session" -n tabellone "$(board_cmd "$(printf %q "$bin/crboard")")"
  tmux -L "$sock" new-window -t "$session" -n pagina \
    "$(board_cmd "$(printf '%q --web 8080 || %q --web 0' "$bin/crboard" "$bin/crboard")")"
fi
tmux -L "$sock" set -g status-style "bg=blue,fg=white"
tmux -L "$sock" set -g status-left-length 0
tmux -L "$sock" set -g status-right-length 60
tmux -L "$sock" set -g status-right " Ctrl-B n/p: next/previous window  Ctrl-B d: leave "
tmux -L "$sock" set -g window-size largest
tmux -L "$sock" select-window -t "$session:direzione"
env -u TMUX tmux -L "$sock" attach -t "$session"
