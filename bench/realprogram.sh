#!/usr/bin/env bash
# The real program on a practice of the benchmarks (LargePractice.h), copied
# into a fresh home: it logs in through the local account server under Xvfb
# and opens every page of the navigation bar, and the times are printed:
#  - login: from the Enter in the password field to the main window, and on
#    until the program is idle (the dashboard counted); three of them: the
#    first login of the practice (with the one-time conversion of older data
#    when the practice needs it, and the day's automatic backup), the first
#    login of a day (the backup, no conversion) and a later login;
#  - each page: from the click to the program being idle again;
#  - resident memory once the login is done.
# Idle: the program's processor time (counted in 10 ms ticks) stood still
# for 100 ms; a time is taken to the last moment it moved. Screenshots of each page land in the output folder.
#
# usage: bench/realprogram.sh PRACTICE [BUILD] [OUT]
#   PRACTICE  a practice folder with data/Sorvalin.sqlite (SORVALIN_BENCH_DIR/scale-1-v2)
#   BUILD     the build folder (default: build)
#   OUT       where the screenshots go (default: a new temporary folder)
# SORVALIN_REAL_WRAP, when set, is put before the program's command line
# (e.g. "heaptrack -o /tmp/real"); the figures are still the program's own
# (its processor time, memory and idleness), not the wrapper's.
set -euo pipefail
practice=$1
build=${2:-build}
tmp=$(mktemp -d /tmp/sorvalin-real.XXXXXX)
out=${3:-$tmp/shots}
mkdir -p "$out"
home=$tmp/home
run=$tmp/run
data=$home/.local/share/Sorvalin
mkdir -p "$data" "$home/.Sorvalin" "$run"
chmod 700 "$run" "$data"
cp "$practice"/data/Sorvalin.sqlite "$practice"/data/SorvalinGeneralData.sqlite "$data"/
# The practice's folders point at the home it was made in; its profile
# counts as set up, so that no first-run wizard covers the pages.
sqlite3 "$data/Sorvalin.sqlite" "UPDATE Settings SET savePath = 'file://$home/.Sorvalin', firstLogin = 0"

pids=()
# Last started first: the program quits (and saves) while its display and
# server are still there, and is gone before its home is removed.
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$home" "$run"
}
trap cleanup EXIT

cat >"$tmp/accounts.json" <<'EOF'
{"users": [{"user": "bench", "password": "Bench2024", "dataKey": "Bench-Datenpasswort 2024",
            "country": "at", "eulaAccepted": 1}]}
EOF
"$build"/bin/sorvalin-devserver --port 0 --accounts "$tmp/accounts.json" >"$tmp/server.txt" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q 'listening on' "$tmp/server.txt" && break; sleep 0.05; done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/server.txt" | head -n1)

display=$((100 + RANDOM % 400))
while [[ -e /tmp/.X11-unix/X$display ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 1 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.05; done

start_program() {
  env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$run" DISPLAY="$DISPLAY" LANG=de_AT.UTF-8 \
    SORVALIN_ACCOUNT_URL="http://127.0.0.1:$port/account/" SORVALIN_CLOUDCONVERT_URL="http://127.0.0.1:$port/" \
    SORVALIN_HELLOCASH_URL="http://127.0.0.1:$port/api/v1/" \
    ${SORVALIN_REAL_WRAP:-} "$build"/bin/sorvalin >>"$tmp/program.txt" 2>&1 &
  started=$!
  pids+=($started)
  program=$(program_pid "$started")
}

# The process of the program among the started one and its descendants: the
# started one itself unless a wrapper runs it.
descendants() {
  local child
  echo "$1"
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do descendants "$child"; done
}
program_pid() {
  local want pid
  want=$(readlink -f "$build/bin/sorvalin")
  for _ in $(seq 1 3000); do
    for pid in $(descendants "$1"); do
      [[ $(readlink -f /proc/"$pid"/exe 2>/dev/null) == "$want" ]] && { echo "$pid"; return; }
    done
    sleep 0.01
  done
  echo "the program did not start" >&2
  exit 1
}
stop_program() {
  kill -TERM "$program"
  wait "$started" || true
}

now_ms() { date +%s%3N; }
# Read without a child process, so that polling costs the program nothing.
cpu_ms() {
  local f
  read -r -a f <"/proc/$program/stat"
  echo $(((f[13] + f[14]) * 10))
}
rss_mb() { awk '/VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$program/status"; }
# Where the resident memory is: the heap and other private memory apart from
# the mapped files (libraries, fonts).
rss_parts() {
  awk '/^Rss:/ {r = $2} /^Anonymous:/ {a = $2} END {printf "%.0f MB anonymous (heap), %.0f MB mapped files", a / 1024, (r - a) / 1024}' \
    "/proc/$program/smaps_rollup"
}
# Waits until the program's processor time stands still for 100 ms; leaves in
# $busy_until the time at which it last moved.
wait_idle() {
  local last cpu now
  last=$(cpu_ms)
  busy_until=$(now_ms)
  while true; do
    sleep 0.005
    cpu=$(cpu_ms)
    now=$(now_ms)
    if ((cpu != last)); then
      last=$cpu
      busy_until=$now
    elif ((now - busy_until >= 100)); then
      return
    fi
  done
}

# Logs in and prints the times; leaves the main window's id in $main.
log_in() {
  local login
  login=$(xdotool search --sync --onlyvisible --name 'Anmeldung' | head -n1)
  wait_idle
  xdotool windowfocus --sync "$login" || true
  # A later start fills in the user name and focuses the password: the name
  # field is clicked (its place in the 480x400 dialog) and both are typed anew.
  xdotool mousemove --window "$login" 290 115 click 1
  xdotool key ctrl+a
  xdotool type --delay 0 bench
  xdotool key Tab ctrl+a
  xdotool type --delay 0 Bench2024
  local cpu0 t0 t1 t2
  cpu0=$(cpu_ms)
  t0=$(now_ms)
  xdotool key Return
  main=""
  while [[ -z "$main" ]]; do
    main=$(xdotool search --onlyvisible --name '^Sorvalin$' 2>/dev/null | head -n1 || true)
    sleep 0.005
  done
  t1=$(now_ms)
  wait_idle
  echo "$1: main window after $((t1 - t0)) ms, idle after $((busy_until - t0)) ms (processor $(($(cpu_ms) - cpu0)) ms); RSS $(rss_mb) MB"
}

# The first login of a practice converts older data once and makes the day's
# automatic backup; the first login of a later day makes only the backup: its
# folder is taken away to have that again.
start_program
log_in "first login (one-time conversion when needed, day's backup)"
stop_program
rm -rf "$home"/.Sorvalin/AutoBackups/SVAutoBackup_*
start_program
log_in "first login of the day (backup, no conversion)"
stop_program
start_program
log_in "login"
echo "RSS after the login: $(rss_parts)"
# The first save tick (3 s) starts the search for boxes without a history, in
# slices; the pages are timed once it is done.
cpu0=$(cpu_ms)
sleep 3.2
wait_idle
echo "the first save tick's background work: processor $(($(cpu_ms) - cpu0)) ms; RSS $(rss_mb) MB"
xdotool windowmove "$main" 0 0
sleep 0.3
import -window "$main" "$out/dashboard.png"

# The navigation bar's pages, top to bottom, at the main window's left.
pages=(dashboard neue-session session-bearbeiten transaktion profil kalender profil-hinzufuegen export finanzen)
rows=(108 148 188 228 268 329 369 409 449)
for i in "${!pages[@]}"; do
  ((i == 0)) && continue
  cpu0=$(cpu_ms)
  t0=$(now_ms)
  xdotool mousemove 100 "${rows[$i]}" click 1
  wait_idle
  echo "page ${pages[$i]}: idle after $((busy_until - t0)) ms (processor $(($(cpu_ms) - cpu0)) ms)"
  import -window "$main" "$out/${pages[$i]}.png"
done
echo "RSS after the pages: $(rss_mb) MB; screenshots in $out"
