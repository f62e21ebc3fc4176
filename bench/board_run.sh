#!/usr/bin/env bash
# Whole-process runs of crboard over journals of 25 stages, one car a sheet
# (every tenth car not yet at the finish), made here with the sqlite3 program
# in the journal's layout: 300 cars (15,000 sheets, the largest real rally),
# 2,000 cars (100,000 sheets) and 20,000 cars (1,000,000 sheets).
#
#   - at each size, `crboard --csv 7`, `--csv TOTALE` and `--export` beside
#     the equivalent query in the sqlite3 program (best of five runs each,
#     less the time each program takes to start and end doing nothing), and
#     the peak memory of each; at 15,000 sheets each within twice the
#     sqlite3 program's time; at 1,000,000 sheets each within 64 MiB; from
#     100,000 to 1,000,000 sheets the time at most linear (15 times for 10
#     times the sheets, room for the machine's noise);
#   - the resident memory of `crboard --web` over 100,000 sheets after 10 and
#     after 1,000 requests (stage pages, four at a time, and a front page
#     every 50th, the first included): the second within 10% of the first;
#     and its peak over 1,000,000 sheets within 64 MiB, serving one request
#     at a time (each request served at once needs its own room).
#
#   bench/board_run.sh [BUILD]     (BUILD: the build folder, default build-bench)
#
# Everything started here is stopped by its pid when the run ends.
set -uo pipefail
build=${1:-build-bench}
bin=$(cd "$build/bin" 2>/dev/null && pwd) || { echo "board_run: no $build/bin"; exit 1; }
for tool in sqlite3 curl /usr/bin/time; do
  command -v $tool >/dev/null 2>&1 || { echo "board_run: $tool is not installed: skipped"; exit 0; }
done
work=$(mktemp -d /tmp/cr-board-run-XXXXXX)
web_pid=""
cleanup() {
  [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null && wait "$web_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
status=0

# A journal of $2 cars over 25 stages at $1, in one transaction.
make_journal() {
  sqlite3 "$1" <<SQL
PRAGMA journal_mode=WAL;
PRAGMA application_id=1129466417;
PRAGMA user_version=2;
CREATE TABLE sheet(id INTEGER PRIMARY KEY, kind TEXT NOT NULL CHECK(kind IN ('P','A')),
  stage INTEGER, stageText TEXT NOT NULL, number INTEGER, numberText TEXT NOT NULL,
  sender TEXT NOT NULL, arrived INTEGER NOT NULL, lastArrived INTEGER NOT NULL,
  repeats INTEGER NOT NULL DEFAULT 0, numberReused INTEGER NOT NULL DEFAULT 0);
CREATE TABLE line(sheet INTEGER NOT NULL REFERENCES sheet(id), position INTEGER NOT NULL,
  car TEXT NOT NULL, time TEXT NOT NULL, PRIMARY KEY(sheet, position)) WITHOUT ROWID;
BEGIN;
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < $2),
               st(s) AS (SELECT 1 UNION ALL SELECT s + 1 FROM st WHERE s < 25),
               k(kind) AS (VALUES('P'), ('A'))
INSERT INTO sheet(kind, stage, stageText, number, numberText, sender, arrived, lastArrived)
  SELECT kind, s, ' ' || s, x, ' ' || x, (CASE kind WHEN 'P' THEN 'I1PA' ELSE 'I1AR' END) || s,
         unixepoch() - 28800 + s * 600 + x + (kind = 'A') * 300,
         unixepoch() - 28800 + s * 600 + x + (kind = 'A') * 300
  FROM st, k, n ORDER BY s, kind DESC, x;
INSERT INTO line(sheet, position, car, time)
  SELECT id, 1, number, CASE kind WHEN 'A' THEN (4 + number % 50) || '.25.3' ELSE '' END
  FROM sheet WHERE NOT (kind = 'A' AND number % 10 = 0);
CREATE INDEX sheetByKey ON sheet(stageText, kind, sender, numberText);
CREATE INDEX sheetByStage ON sheet(stage, kind);
CREATE INDEX sheetOfStage ON sheet(stageText);
CREATE INDEX lineByCar ON line(car);
COMMIT;
SQL
}

# Microseconds of the best of five runs of a command.
best_us() {
  local best=""
  for _ in 1 2 3 4 5; do
    local t0 t1 us
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    us=$(( (t1 - t0) / 1000 ))
    if [ -z "$best" ] || [ "$us" -lt "$best" ]; then best=$us; fi
  done
  echo "$best"
}
# Milliseconds of the work of a command: the best run less the program's
# start and end ($1 microseconds), at least 1.
work_ms() {
  local start=$1
  shift
  local us
  us=$(best_us "$@")
  us=$(( us - start ))
  echo $(( us > 1000 ? us / 1000 : 1 ))
}
board_start=$(best_us "$bin/crboard" --help)
sqlite_start=$(best_us sqlite3 -version)
echo "starting and ending: crboard $((board_start / 1000)) ms, sqlite3 $((sqlite_start / 1000)) ms (taken off below)"
# Peak resident memory of a command, KiB.
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

stage_query="SELECT s.numberText, s.sender, s.kind, l.position, l.car, l.time, s.arrived
  FROM sheet s JOIN line l ON l.sheet = s.id WHERE s.stageText = ' 7' ORDER BY s.id, l.position"
every_query="SELECT s.stageText, s.numberText, s.sender, s.kind, l.position, l.car, l.time, s.arrived
  FROM sheet s JOIN line l ON l.sheet = s.id ORDER BY s.stageText, s.id, l.position"
declare -A took
for cars in 300 2000 20000; do
  sheets=$((cars * 50))
  db="$work/results-$sheets.db"
  t0=$(date +%s%N)
  make_journal "$db" "$cars" >/dev/null
  echo "journal of $sheets sheets made in $(( ($(date +%s%N) - t0) / 1000000 )) ms"
  for face in "--csv 7" "--csv TOTALE" "--export $work/out-$sheets"; do
    query=$every_query
    [ "$face" = "--csv 7" ] && query=$stage_query
    # shellcheck disable=SC2086
    ms=$(work_ms "$board_start" "$bin/crboard" --db "$db" $face)
    sq=$(work_ms "$sqlite_start" sqlite3 -readonly -csv "$db" "$query")
    # shellcheck disable=SC2086
    kib=$(peak_kib "$bin/crboard" --db "$db" $face)
    took["$sheets $face"]=$ms
    echo "  crboard ${face%% $work*}: ${ms} ms, peak $((kib / 1024)) MiB   sqlite3, the same rows: ${sq} ms"
    if [ "$sheets" -eq 15000 ] && [ "$ms" -gt $((2 * sq > 0 ? 2 * sq : 1)) ]; then
      echo "board_run: ${face%% $work*} over twice the sqlite3 program's time"; status=1
    fi
    if [ "$sheets" -eq 1000000 ] && [ "$kib" -gt $((64 * 1024)) ]; then
      echo "board_run: ${face%% $work*} over 64 MiB"; status=1
    fi
    if [ "$sheets" -eq 1000000 ]; then
      before=${took["100000 ${face//1000000/100000}"]:-0}
      if [ "$before" -gt 0 ] && [ "$ms" -gt $((15 * before)) ]; then
        echo "board_run: ${face%% $work*} grows faster than the journal"; status=1
      fi
    fi
  done
done

# The page face: memory after 10 and 1,000 requests over 100,000 sheets,
# then the peak over 1,000,000 sheets.
serve() {
  "$bin/crboard" --db "$1" --web 0 >"$work/web.out" 2>&1 &
  web_pid=$!
  for _ in $(seq 1 200); do
    grep -q 'http://' "$work/web.out" 2>/dev/null && break
    sleep 0.05
  done
  url=$(grep -o 'http://[0-9.:]*/' "$work/web.out" | head -1)
  [ -n "$url" ] || { echo "board_run: crboard --web did not start"; exit 1; }
  : >"$work/web.out"
}
stop_serving() { kill "$web_pid" 2>/dev/null; wait "$web_pid" 2>/dev/null; web_pid=""; }
status_kib() { awk "/^$1/ {print \$2}" "/proc/$web_pid/status"; }
ask() {  # requests $1 .. $2, $3 at a time (default 4)
  for i in $(seq "$1" "$2"); do
    if [ $((i % 50)) -eq 1 ]; then echo "url = \"$url\""; else echo "url = \"$url?prova=$((1 + i % 25))\""; fi
    echo "output = /dev/null"
  done | curl -s --no-progress-meter --parallel --parallel-max "${3:-4}" -K - || true
}
serve "$work/results-100000.db"
ask 1 10
after10=$(status_kib VmRSS)
ask 11 1000
after1000=$(status_kib VmRSS)
stop_serving
echo "crboard --web resident: ${after10} KiB after 10 requests, ${after1000} KiB after 1000 (limit: +10%, $((after10 * 11 / 10)) KiB)"
[ "$after1000" -le $((after10 * 11 / 10)) ] || { echo "board_run: memory grows with requests"; status=1; }
serve "$work/results-1000000.db"
ask 1 30 1
peak=$(status_kib VmHWM)
stop_serving
echo "crboard --web over 1,000,000 sheets: peak $((peak / 1024)) MiB (limit 64 MiB)"
[ "$peak" -le $((64 * 1024)) ] || { echo "board_run: the page face over 64 MiB"; status=1; }
exit $status
