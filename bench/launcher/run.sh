#!/usr/bin/env bash
# Launcher benchmarks: start-to-first-byte of GET /, idle RSS with the page embedded,
# and requests/s of GET /alive over keep-alive against nginx answering 204, side by side.
# Usage: bash bench/launcher/run.sh   (builds first; installs wrk and nginx when missing)
# With BUILDS="name=path/to/lumora ...", those builds are measured too, round by round with this one.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ -z "${LUMORA_BENCH_INSIDE:-}" ]; then
  missing=()
  command -v wrk >/dev/null || missing+=(wrk)
  command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
  if [ "${#missing[@]}" -gt 0 ]; then
    as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  bash scripts/build
  # A private network namespace keeps the fixed port free of other launchers.
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare -n env LUMORA_BENCH_INSIDE=1 bash -c 'ip link set lo up && bash "$0"' "$0"
  fi
fi

out=bench/out/launcher
mkdir -p "$out"
rounds=${ROUNDS:-3}
seconds=${SECONDS_PER_RUN:-5}
threads=$(( $(nproc) < 4 ? $(nproc) : 4 ))

node bench/launcher/startup.mjs 9

# nginx with as many workers as the launcher has threads, answering 204 on another port.
cat > "$out/nginx.conf" <<CONF
worker_processes $threads;
pid $PWD/$out/nginx.pid;
error_log $PWD/$out/nginx.error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $PWD/$out;
  server { listen 127.0.0.1:47700; location / { return 204; } }
}
CONF
/usr/sbin/nginx -c "$PWD/$out/nginx.conf"
stub=$(mktemp)
printf '#!/bin/sh\nexit 0\n' > "$stub"; chmod +x "$stub"
launcher=
cleanup() { [ -n "$launcher" ] && kill "$launcher" 2>/dev/null; kill "$(cat "$out/nginx.pid")" 2>/dev/null || true; rm -f "$stub"; }
trap cleanup EXIT

rate() { wrk -t2 -c32 -d"${seconds}s" "$@" | awk '/Requests\/sec/ {print $2}'; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# The port is fixed, so each build serves only its own round.
alive() {
  env -u DISPLAY -u WAYLAND_DISPLAY BROWSER="$stub" "$1" & launcher=$!
  for _ in $(seq 100); do curl -s -o /dev/null http://127.0.0.1:47629/status && break; sleep 0.05; done
  local token
  token=$(curl -s http://127.0.0.1:47629/ | grep -o 'name="lumora-session" content="[0-9a-f]*"' | grep -o '[0-9a-f]\{64\}')
  rate -H "X-Lumora-Session: $token" -H "Host: 127.0.0.1:47629" http://127.0.0.1:47629/alive
  kill "$launcher"; wait "$launcher" 2>/dev/null || true; launcher=
}
builds=(launcher)
declare -A binary=([launcher]=build/lumora)
for pair in ${BUILDS:-}; do builds+=("${pair%%=*}"); binary[${pair%%=*}]=${pair#*=}; done
for name in "${builds[@]}" nginx; do : > "$out/$name.rps"; done
for _ in $(seq "$rounds"); do
  for name in "${builds[@]}"; do alive "${binary[$name]}" >> "$out/$name.rps"; done
  rate http://127.0.0.1:47700/ >> "$out/nginx.rps"
done
theirs=$(median < "$out/nginx.rps")
echo "GET /alive with the token, keep-alive, wrk -t2 -c32 -d${seconds}s, median of $rounds rounds;" \
  "nginx ($threads workers, return 204): $theirs req/s"
for name in "${builds[@]}"; do
  ours=$(median < "$out/$name.rps")
  echo "  $name (${binary[$name]}, $threads threads): $ours req/s;" \
    "ratio to nginx $(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.2f", a / b}') (target at least 0.50)"
done
