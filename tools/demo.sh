#!/usr/bin/env bash
# A whole rally on this machine: crnode (nodes NET and PONTE), race direction
# (crbase) and two controls of stage 1 (crpost: the start control straight to
# NET, the finish control through the relay PONTE), each in a tmux window of
# its own, in its own folder under the build tree; and race direction's board
# (crboard) as a text screen and as a page.
#
# Outside tmux the demo runs a tmux server of its own and attaches to it.
# Inside the user's tmux it opens a session of its own in the user's server
# and switches the client to it; that session has keys of its own (Ctrl-B 0-4,
# n, p, d, whatever prefix the user's tmux has), so the keys are the same both
# ways. Leaving (Ctrl-B d) ends the demo: crnode and everything it started
# stop (inside tmux, the client goes back to the session it came from).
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
# Named after the demo folder, so that demos of two checkouts (or a test's)
# never stop each other: the tmux server of its own outside tmux, the session
# and its key tables inside the user's.
id="crdemo-$(printf '%s' "$demo" | cksum | cut -d' ' -f1)"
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

# Inside tmux: the user's server, the client that shows this pane, and the
# session it shows now (the one it goes back to).
inside=0
if [ -n "${TMUX:-}" ]; then
  inside=1
  home_session=$(tmux display -p -t "${TMUX_PANE:-}" '#{session_id}')
  client=$(tmux list-clients -t "$home_session" -F '#{client_activity} #{client_name}' 2>/dev/null |
           sort -rn | head -n 1 | cut -d' ' -f2-)
  if [ -z "$client" ]; then
    echo "demo: no tmux client shows this pane; run 'make demo' in a terminal" >&2
    exit 1
  fi
  read -r cols rows < <(tmux display -p -c "$client" '#{client_width} #{client_height}')
  where="tmux window"
else
  read -r rows cols < <(stty size 2>/dev/null || echo "0 0")
  where="terminal"
fi
if [ "${rows:-0}" -lt "$need_rows" ] || [ "${cols:-0}" -lt "$need_cols" ]; then
  {
    echo "demo: this $where is ${cols}x${rows}; the demo needs at least ${need_cols}x${need_rows}:"
    echo "demo: 25 rows for the programs and one for tmux's status line."
    echo "demo: make the window ${need_cols}x${need_rows} or larger and run 'make demo' again."
  } >&2
  exit 1
fi

# The demo's tmux: its own server outside tmux, the user's inside.
dtmux() {
  if [ "$inside" = 1 ]; then tmux "$@"; else env -u TMUX tmux -L "$id" "$@"; fi
}
session=$id
[ "$inside" = 1 ] || session=rally

stop_demo() {
  if [ "$inside" = 1 ]; then
    tmux kill-session -t "=$id" 2>/dev/null || true
    tmux unbind-key -a -T "$id" 2>/dev/null || true
    tmux unbind-key -a -T "$id-prefix" 2>/dev/null || true
    # The user's escape-time back, unless another demo still runs there.
    if [ -n "${user_escape_time:-}" ] &&
       ! tmux list-sessions -F '#{session_name}' 2>/dev/null | grep -q '^crdemo-'; then
      tmux set -s escape-time "$user_escape_time" 2>/dev/null || true
    fi
  fi
  # A demo of this folder run outside tmux has a server of its own.
  env -u TMUX tmux -L "$id" kill-server 2>/dev/null || true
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
# The demo stops however this script ends: leaving, Ctrl-C, a closed terminal.
trap stop_demo EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
driver="agw:127.0.0.1:$port"

# Each window runs its program again after it ends, until the demo is left.
window_cmd() {  # folder program
  printf 'cd %q && while true; do CR_DRIVER=%q CR_PRINTER=prn %q; echo; read -r -p "%s ended. Enter starts it again. " _; done' \
    "$demo/$1" "$driver" "$bin/$2" "$2"
}
# Race direction's board beside crbase, on its results journal: the text
# screen, and the page for a browser (on 127.0.0.1:8080, or a free port when
# 8080 is taken; its window shows the address).
board_cmd() {  # crboard arguments
  printf 'cd %q && while true; do %s; echo; read -r -p "crboard ended. Enter starts it again. " _; done' \
    "$demo/direzione" "$1"
}

# Short window names, so that the status line fits 80 columns:
#   0 direz  crbase, race direction     1 part  crpost, start control
#   2 arr    crpost, finish control     3 board crboard's text screen
#   4 web    crboard's page
if [ "$inside" = 1 ]; then
  dtmux new-session -d -s "$id" -n direz -x "$need_cols" -y "$need_rows" "$(window_cmd direzione crbase)"
else
  dtmux -f /dev/null new-session -d -s "$session" -n direz -x "$need_cols" -y "$need_rows" \
    "$(window_cmd direzione crbase)"
fi
# Windows numbered 0-4 whatever base-index the user's tmux has.
dtmux set -t "$session" base-index 0
dtmux move-window -s "$session:direz" -t "$session:0" 2>/dev/null || true
# Esc reaches the programs at once: they tell a lone Esc from an Alt key
# themselves (within 25 ms), so Esc and a command typed after it stay a
# command line. tmux's own wait (500 ms by default) would join them into Alt.
# The option is the whole server's: inside tmux, the user's value comes back
# when the demo ends.
if [ "$inside" = 1 ]; then
  user_escape_time=$(tmux show -sv escape-time)
fi
dtmux set -s escape-time 0
dtmux new-window -t "$session:1" -n part "$(window_cmd partenza crpost)"
dtmux new-window -t "$session:2" -n arr "$(window_cmd arrivo crpost)"
if [ -x "$bin/crboard" ]; then
  dtmux new-window -t "$session:3" -n board "$(board_cmd "$(printf %q "$bin/crboard")")"
  dtmux new-window -t "$session:4" -n web \
    "$(board_cmd "$(printf '%q --web 8080 || %q --web 0' "$bin/crboard" "$bin/crboard")")"
fi
# The status line is the session's own: the user's other sessions keep theirs.
for option in "status on" "status-position bottom" "status-justify left" \
              "status-style bg=blue,fg=white" "status-left-length 0" "status-right-length 40"; do
  # shellcheck disable=SC2086
  dtmux set -t "$session" $option
done
dtmux set -t "$session" status-left ""
dtmux set -t "$session" status-right " Ctrl-B 0-4: window  Ctrl-B d: leave "
for w in $(dtmux list-windows -t "$session" -F '#{window_index}'); do
  dtmux set -w -t "$session:$w" window-status-format '#I:#W#{?window_flags,#{window_flags}, }'
  dtmux set -w -t "$session:$w" window-status-current-format '#I:#W#{?window_flags,#{window_flags}, }'
done
dtmux select-window -t "$session:0"

if [ "$inside" = 0 ]; then
  dtmux set -g window-size largest
  # Ctrl-B d detaches this client; the demo stops on the way out (EXIT).
  dtmux attach -t "$session"
  exit 0
fi

# Inside the user's tmux the demo session has its own keys: no prefix of the
# user's, a key table of its own in which Ctrl-B leads to the demo's keys.
# Leaving takes the client back to the session it came from (or, when that
# one is gone, to another: detach-on-destroy off) and closes the demo session;
# this script sees it close and stops crnode.
dtmux set -t "$session" prefix None
dtmux set -t "$session" prefix2 None
dtmux set -t "$session" key-table "$id"
dtmux set -t "$session" detach-on-destroy off
dtmux bind-key -T "$id" C-b switch-client -T "$id-prefix"
for w in 0 1 2 3 4; do
  dtmux bind-key -T "$id-prefix" "$w" select-window -t ":$w"
done
dtmux bind-key -T "$id-prefix" n next-window
dtmux bind-key -T "$id-prefix" p previous-window
dtmux bind-key -T "$id-prefix" C-b send-keys C-b
dtmux bind-key -T "$id-prefix" d \
  if-shell -F "#{S:#{?#{==:#{session_id},$home_session},1,}}" "switch-client -t '$home_session'" '\;' \
  kill-session -t "=$id"
dtmux switch-client -c "$client" -t "$session"
echo "demo: running in the tmux session $id; Ctrl-B d there leaves it and stops the demo."
while dtmux has-session -t "=$id" 2>/dev/null; do sleep 0.3; done
