#!/usr/bin/env bash
# Whole-process run over the air: how long a sheet takes from the operator's
# "S" (and Enter) at a finish control to its acknowledgement on the control's
# screen, over the simulated 1200-baud channel of two real TNCs (Direwolf),
# against what the channel itself costs.
#
#   bench/radio_run.sh [BUILD]     (BUILD: the build folder, default build-bench)
#
# crnode puts NET on the air through TNC A, race direction's crbase is on
# crnode's AGW port, the control's crpost on TNC B; both programs run in a
# tmux server of this run. Everything started here is stopped by its pid (or,
# for the programs, with their tmux server) when the run ends, whatever ends it.
#
# The channel's own limit is the airtime at 1200 bit/s of the two I frames on
# the way (the sheet line up, the acknowledgement down) with their AX.25
# overhead (two addresses, a two-byte control field, PID, FCS and a flag: 20
# bytes; bit stuffing left out). What the radio costs besides is the keying of
# each of the two transmissions (TXDELAY, TXTAIL and one SLOTTIME of the
# loop's timing). The system should add nothing measurable to that.
set -uo pipefail
build=${1:-build-bench}
bin=$(cd "$build/bin" 2>/dev/null && pwd) || { echo "radio_run: no $build/bin"; exit 1; }
sheets=${RADIO_RUN_SHEETS:-5}
rest_s=1.5

if ! command -v direwolf >/dev/null 2>&1; then
  echo "radio_run: direwolf is not installed (apt-get install -y direwolf): skipped"
  exit 0
fi
for p in radio_loop radio_rtt crnode crbase crpost; do
  [ -x "$bin/$p" ] || { echo "radio_run: $bin/$p is missing"; exit 1; }
done
command -v tmux >/dev/null 2>&1 || { echo "radio_run: tmux is not installed"; exit 1; }

work=$(mktemp -d /tmp/radio-run.XXXXXX)
sock="radio-run-$$"
loop_pid=""
node_pid=""
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null
  for pid in $node_pid $loop_pid; do
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Waits up to $3 ms for file $1 to hold $2.
wait_file() {
  local until=$(( $(now_ms) + $3 ))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    [ "$(now_ms)" -gt "$until" ] && return 1
    sleep 0.05
  done
  return 0
}

t() { tmux -L "$sock" "$@"; }

# Waits up to $3 ms for the screen of window $1 to show $2.
wait_screen() {
  local until=$(( $(now_ms) + $3 ))
  until [[ "$(t capture-pane -p -t "$1")" == *"$2"* ]]; do
    [ "$(now_ms)" -gt "$until" ] && { echo "radio_run: '$2' did not show on $1:"; t capture-pane -p -t "$1"; return 1; }
  done
  return 0
}

# The quick timing of the loop (radio_loop's default).
txdelay_ms=50; txtail_ms=20; slottime_ms=10

"$bin/radio_loop" > "$work/loop.out" 2>&1 < /dev/null &
loop_pid=$!
wait_file "$work/loop.out" "AGW_A=" 30000 || { echo "radio_run: the loop did not start:"; cat "$work/loop.out"; exit 1; }
read -r agw_a agw_b _ < <(sed -n 's/AGW_A=\([0-9]*\) AGW_B=\([0-9]*\) .*/\1 \2 x/p' "$work/loop.out")

"$bin/crnode" --listen 127.0.0.1:0 --node NET --tnc "agw:127.0.0.1:$agw_a" > "$work/crnode.log" 2>&1 < /dev/null &
node_pid=$!
# The same lines over the same loop between two raw AGW clients: the radio alone.
sheet_line="s DIREZ @A[ 3[ 1[101[10.25.3[[[[[[[[\r"
ack_line="DIREZ> RICEVUTO FOGLIO N.  1\r"
sheet_len=$(( ${#sheet_line} - 1 ))   # \r is one byte
ack_len=$(( ${#ack_line} - 1 ))
radio_alone=$("$bin/radio_rtt" "$agw_a" "$agw_b" "$sheets" "$sheet_len" "$ack_len" 1500) || {
  echo "radio_run: the raw round trip failed"; exit 1; }
wait_file "$work/crnode.log" "in aria" 20000 || { echo "radio_run: crnode is not on the air:"; cat "$work/crnode.log"; exit 1; }
node_port=$(sed -n 's/^crnode in ascolto su 127.0.0.1:\([0-9]*\)$/\1/p' "$work/crnode.log")

mkdir -p "$work/direzione" "$work/arrivo"
printf 'DIREZIONE DIREZ\nNET NET\n' > "$work/direzione/crbase.cfg"
printf 'NOMINATIVO ARR1\nSTAZIONE ARRIVO\nPROVA 3\nNET NET\nDIREZIONE DIREZ\n' > "$work/arrivo/crpost.cfg"
printf 'set -g status off\nset -g remain-on-exit on\nset -g escape-time 0\nset -g default-terminal tmux-256color\n' > "$work/tmux.conf"
t -f "$work/tmux.conf" new-session -d -x 80 -y 25 -s race -c "$work/direzione" \
  -e "CR_DRIVER=agw:127.0.0.1:$node_port" -e "CR_PRINTER=$work/direzione/paper" "exec $bin/crbase"
t new-session -d -x 80 -y 25 -s ctl -c "$work/arrivo" \
  -e "CR_DRIVER=agw:127.0.0.1:$agw_b" "exec $bin/crpost"

wait_screen race "NET        >NET" 10000 || exit 1
t send-keys -t race Enter Enter Enter
wait_screen race "(1) CONNECTED to NET" 10000 || exit 1
wait_screen ctl "DIREZIONE  >DIREZ" 10000 || exit 1
for _ in 1 2 3 4 5 6; do t send-keys -t ctl Enter; done
wait_screen ctl "*** NET node" 30000 || exit 1

times=()
for k in $(seq "$sheets"); do
  t send-keys -t ctl Tab
  wait_screen ctl "NUMERO FOGLIO" 5000 || exit 1
  t send-keys -t ctl Enter
  t send-keys -t ctl -l "101"; t send-keys -t ctl Enter
  t send-keys -t ctl -l "10.25.3"; t send-keys -t ctl Enter
  for _ in 1 2 3 4 5 6 7 8 9 10; do t send-keys -t ctl Enter; done
  wait_screen ctl "TRASMETTO" 5000 || exit 1
  # The link rests a moment, as it does while an operator types: the TNC's
  # acknowledgement of the last answer is then off the air.
  sleep "$rest_s"
  t0=$(date +%s%N)
  t send-keys -t ctl S Enter
  wait_screen ctl "DIREZ> RICEVUTO FOGLIO N.  $k" 60000 || exit 1
  t1=$(date +%s%N)
  times+=($(( (t1 - t0) / 1000000 )))
done

echo "$radio_alone"
alone_ms=$(sed -n 's/.*median \([0-9]*\) ms.*/\1/p' <<< "$radio_alone")
printf '%s\n' "${times[@]}" | sort -n | awk -v s="$sheet_len" -v a="$ack_len" -v alone="$alone_ms" \
    -v txd="$txdelay_ms" -v txt="$txtail_ms" -v slot="$slottime_ms" '
  { v[NR] = $1 }
  END {
    n = NR; median = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    air = 8 * ((s + 20) + (a + 20)) / 1200 * 1000
    radio = air + 2 * (txd + txt + slot)
    printf "sheet \"S\" to acknowledgement on screen, %d sheets over the air: median %d ms, min %d ms, max %d ms\n", n, median, v[1], v[n]
    printf "channel limit (airtime of the sheet and acknowledgement frames at 1200 bit/s): %.0f ms\n", air
    printf "radio cost (that airtime + keying of 2 transmissions, TXDELAY %d + TXTAIL %d + SLOTTIME %d ms each): %.0f ms\n", txd, txt, slot, radio
    printf "the system beyond the radio alone: %+d ms (median against median)\n", median - alone
  }'
