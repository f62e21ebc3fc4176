#!/usr/bin/env bash
# Whole-process runs of crboard over a journal of 100,000 sheets of 20 stages
# (half start, half finish sheets, five cars each, every tenth car not yet at
# the finish), made here with the sqlite3 program in the journal's layout:
#
#   - `crboard --csv 7` against the same join in the sqlite3 program, side by
#     side (best of five runs each); the board may take at most twice as long;
#   - the resident memory of `crboard --web` after 10 and after 1,000 requests
#     (stage pages, four at a time, and a front page every 50th, the first
#     included): the second
#     within 10% of the first.
#
#   bench/board_run.sh [BUILD]     (BUILD: the build folder, default build-bench)
#
# Everything started here is stopped by its pid when the run ends.
set -uo pipefail
build=${1:-build-bench}
bin=$(cd "$build/bin" 2>/dev/null && pwd) || { echo "board_run: no $build/bin"; exit 1; }
for tool in sqlite3 curl; do
  command -v $tool >/dev/null 2>&1 || { echo "board_run: $tool is not installed: skipped"; exit 0; }
done
work=$(mktemp -d /tmp/cr-board-run-XXXXXX)
web_pid=""
cleanup() {
  [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null && wait "$web_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
db="$work/results.db"
status=0

sqlite3 "$db" <<'SQL'
PRAGMA journal_mode=WAL;
PRAGMA application_id=1129466417;
PRAGMA user_version=2;
CREATE TABLE sheet(id INTEGER PRIMARY KEY, kind TEXT NOT NULL CHECK(kind IN ('P','A')),
  stage INTEGER, stageText TEXT NOT NULL, number INTEGER, numberText TEXT NOT NULL,
  sender TEXT NOT NULL, arrived INTEGER NOT NULL, lastArrived INTEGER NOT NULL,
  repeats INTEGER NOT NULL DEFAULT 0, numberReused INTEGER NOT NULL DEFAULT 0);
CREATE INDEX sheetByKey ON sheet(stageText, kind, sender, numberText);
CREATE INDEX sheetByStage ON sheet(stage, kind);
CREATE INDEX sheetOfStage ON sheet(stageText);
CREATE TABLE line(sheet INTEGER NOT NULL REFERENCES sheet(id), position INTEGER NOT NULL,
  car TEXT NOT NULL, time TEXT NOT NULL, PRIMARY KEY(sheet, position)) WITHOUT ROWID;
CREATE INDEX lineByCar ON line(car);
BEGIN;
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2500),
               st(s) AS (SELECT 1 UNION ALL SELECT s + 1 FROM st WHERE s < 20),
               k(kind) AS (VALUES('P'), ('A'))
INSERT INTO sheet(kind, stage, stageText, number, numberText, sender, arrived, lastArrived)
  SELECT kind, s, ' ' || s, x, ' ' || x, (CASE kind WHEN 'P' THEN 'I1PA' ELSE 'I1AR' END) || s,
         unixepoch() - 28800 + x * 40 + s * 2 + (kind = 'A'),
         unixepoch() - 28800 + x * 40 + s * 2 + (kind = 'A')
  FROM n, st, k ORDER BY x, s, kind DESC;
WITH RECURSIVE p(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM p WHERE i < 5)
INSERT INTO line(sheet, position, car, time)
  SELECT id, i, (number - 1) * 5 + i,
         CASE kind WHEN 'A' THEN (10 + ((number - 1) * 5 + i) % 50) || '.25.3' ELSE '' END
  FROM sheet, p WHERE NOT (kind = 'A' AND ((number - 1) * 5 + i) % 10 = 0);
COMMIT;
SQL
echo "journal: $(sqlite3 "$db" 'SELECT count(*) FROM sheet') sheets, $(sqlite3 "$db" 'SELECT count(*) FROM line') lines"

# Milliseconds of the best of five runs of a command.
best_ms() {
  local best=""
  for _ in 1 2 3 4 5; do
    local t0 t1 ms
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
query="SELECT s.numberText, s.sender, s.kind, l.position, l.car, l.time, s.arrived
  FROM sheet s JOIN line l ON l.sheet = s.id WHERE s.stageText = ' 7' ORDER BY s.id, l.position"
board_ms=$(best_ms "$bin/crboard" --db "$db" --csv 7)
sqlite_ms=$(best_ms sqlite3 -readonly -csv "$db" "$query")
echo "crboard --csv 7: ${board_ms} ms   sqlite3, the same join: ${sqlite_ms} ms   (limit: twice, $((2 * sqlite_ms)) ms)"
[ "$board_ms" -le $((2 * sqlite_ms > 0 ? 2 * sqlite_ms : 1)) ] || { echo "board_run: --csv too slow"; status=1; }
total_ms=$(best_ms "$bin/crboard" --db "$db" --csv TOTALE)
echo "crboard --csv TOTALE: ${total_ms} ms"
export_ms=$(best_ms "$bin/crboard" --db "$db" --export "$work")
echo "crboard --export: ${export_ms} ms"

"$bin/crboard" --db "$db" --web 0 >"$work/web.out" 2>&1 &
web_pid=$!
for _ in $(seq 1 200); do
  grep -q 'http://' "$work/web.out" 2>/dev/null && break
  sleep 0.05
done
url=$(grep -o 'http://[0-9.:]*/' "$work/web.out" | head -1)
[ -n "$url" ] || { echo "board_run: crboard --web did not start"; exit 1; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$web_pid/status"; }
ask() {  # requests $1 .. $2
  for i in $(seq "$1" "$2"); do
    if [ $((i % 50)) -eq 1 ]; then echo "url = \"$url\""; else echo "url = \"$url?prova=$((1 + i % 20))\""; fi
    echo "output = /dev/null"
  done | curl -s --no-progress-meter --parallel --parallel-max 4 -K - || true
}
ask 1 10
after10=$(rss_kib)
ask 11 1000
after1000=$(rss_kib)
echo "crboard --web resident: ${after10} KiB after 10 requests, ${after1000} KiB after 1000 (limit: +10%, $((after10 * 11 / 10)) KiB)"
[ "$after1000" -le $((after10 * 11 / 10)) ] || { echo "board_run: memory grows with requests"; status=1; }
exit $status
