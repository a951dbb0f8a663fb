#!/usr/bin/env bash
# GET /api/apps/<id>/data of a tool whose answer is about 10 KB, served by
# the companion bridge, beside nginx serving the same bytes as a static file,
# both measured with wrk on loopback with 8 connections in one run.
#   scripts/install-deps.sh --bench     (wrk)
#   cmake --build build --target bridge_bench
#   bench/bridge_http_bench.sh [build folder] [seconds per round] [rounds]
# Both servers get a warm-up, then the rounds alternate between them (nginx,
# bridge, nginx, bridge, ...) so that a change in the machine's load falls on
# both alike; the figure is the ratio of the median rates. When taskset is
# there, wrk runs on one half of the cores and the servers on the other
# (WRK_CPUS and SERVER_CPUS, taskset lists such as "0-3", choose others);
# nginx gets one worker per server core (the bridge, too, has one connection
# lane per core it may use). Each round also prints the processor time the
# servers spent on a request, a figure that other load on the machine moves
# less than the rates.
# nginx is Debian's: when it is not installed, its package is fetched with
# apt-get download and unpacked into the temporary folder (no service is
# installed or started). Everything runs in a temporary folder that is
# removed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-5}"
rounds="${3:-5}"
warmup_seconds=2
connections=8
wrk_threads=4
bench_bin="$build/bench/bridge_bench"
[[ -x "$bench_bin" ]] || { echo "build the bridge_bench target first ($bench_bin)" >&2; exit 2; }
command -v wrk >/dev/null || { echo "wrk is missing: scripts/install-deps.sh --bench" >&2; exit 2; }
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "rounds must be a positive whole number" >&2; exit 2; }

# Cores: wrk on the first half, the servers on the second half.
cores=$(nproc)
wrk_cpus="${WRK_CPUS:-}"
server_cpus="${SERVER_CPUS:-}"
pin_wrk=()
pin_server=()
if command -v taskset >/dev/null && ((cores >= 2)); then
  half=$((cores / 2))
  wrk_cpus="${wrk_cpus:-0-$((half - 1))}"
  server_cpus="${server_cpus:-$half-$((cores - 1))}"
  pin_wrk=(taskset -c "$wrk_cpus")
  pin_server=(taskset -c "$server_cpus")
fi
# The number of cores in a taskset list ("2-5,7" is 5).
count_cpus() {
  local total=0 part
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ "$part" == *-* ]]; then
      total=$((total + ${part#*-} - ${part%-*} + 1))
    else
      total=$((total + 1))
    fi
  done
  echo "$total"
}
nginx_workers=$cores
[[ -n "$server_cpus" ]] && nginx_workers=$(count_cpus "$server_cpus")

work="$(mktemp -d)"
# nginx's workers may run as another user (as "nobody" when this runs as
# root): the file they serve lies in a folder of its own that they may read,
# away from the bridge's token.
www="$(mktemp -d)"
chmod 755 "$www"
bridge_pid=""
nginx_pid=""
cleanup() {
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null || true
  [[ -n "$bridge_pid" ]] && kill "$bridge_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work" "$www"
}
trap cleanup EXIT

nginx_bin="$(command -v nginx || true)"
if [[ -z "$nginx_bin" && -x /usr/sbin/nginx ]]; then nginx_bin=/usr/sbin/nginx; fi
if [[ -z "$nginx_bin" ]]; then
  (cd "$work" && apt-get download nginx >/dev/null 2>&1)
  dpkg -x "$work"/nginx_*.deb "$work/nginx-package"
  nginx_bin="$work/nginx-package/usr/sbin/nginx"
fi

# The bridge, with its tool; it serves until its standard input closes.
mkfifo "$work/bridge-in"
"${pin_server[@]}" "$bench_bin" serve <"$work/bridge-in" >"$work/bridge-out" 2>"$work/bridge-err" &
bridge_pid=$!
exec 3>"$work/bridge-in"
for _ in $(seq 100); do [[ -s "$work/bridge-out" ]] && break; sleep 0.05; done
read -r port token app_id <"$work/bridge-out" || { echo "the bridge did not start:" >&2; cat "$work/bridge-err" >&2; exit 1; }
url="http://127.0.0.1:$port/api/apps/$app_id/data"

# nginx serves the bridge's own answer as a file, so both send the same bytes.
mkdir -p "$work/nginx"
curl -sf -H "x-quorvel-token: $token" "$url" >"$www/data.json"
bytes=$(stat -c %s "$www/data.json")
nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $nginx_workers;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  types { application/json json; }
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $www;
  }
}
CONF
"${pin_server[@]}" "$nginx_bin" -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$nginx_port/data.json" >/dev/null && break; sleep 0.05; done
curl -sf "http://127.0.0.1:$nginx_port/data.json" | cmp -s "$www/data.json" - ||
  { echo "nginx does not serve the bridge's answer:" >&2; cat "$work/nginx/error.log" >&2; exit 1; }

echo "answer: $bytes bytes; $cores cores, load average $(cut -d" " -f1 /proc/loadavg)"
echo "wrk -t$wrk_threads -c$connections, ${warmup_seconds}s warm-up, $rounds rounds of ${seconds}s each," \
  "wrk on cores ${wrk_cpus:-any}, servers on cores ${server_cpus:-any} (nginx: $nginx_workers workers)"
# The processor time the servers' processes have used, in clock ticks: beside
# the rates, the cost of a request, which other work on the machine does not
# change as much as it changes the rates.
ticks() {  # pid... -> ticks of all of them together
  local total=0 pid t
  for pid in "$@"; do
    t=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)
    total=$((total + t))
  done
  echo "$total"
}
wrk_run() {  # seconds, "server pids", wrk arguments... -> "rate p50 p99 requests ticks"
  local duration=$1 pids=$2
  shift 2
  local out before after
  # shellcheck disable=SC2086
  before=$(ticks $pids)
  out=$("${pin_wrk[@]}" wrk -t"$wrk_threads" -c"$connections" -d"${duration}s" --latency "$@")
  # shellcheck disable=SC2086
  after=$(ticks $pids)
  if grep -q "Non-2xx" <<<"$out"; then
    echo "wrk saw answers other than 200:" >&2
    echo "$out" >&2
    exit 1
  fi
  awk -v used=$((after - before)) '/Requests\/sec/ {rate = $2} $1 == "50%" {p50 = $2} $1 == "99%" {p99 = $2}
    / requests in / {count = $1} END {print rate, p50, p99, count, used}' <<<"$out"
}
nginx_pids="$nginx_pid $(pgrep -P "$nginx_pid" | tr '\n' ' ')"
nginx_args=("http://127.0.0.1:$nginx_port/data.json")
bridge_args=(-H "x-quorvel-token: $token" "$url")
wrk_run "$warmup_seconds" "$nginx_pids" "${nginx_args[@]}" >/dev/null
wrk_run "$warmup_seconds" "$bridge_pid" "${bridge_args[@]}" >/dev/null

figures="$work/figures"
: >"$figures"
for ((round = 1; round <= rounds; round++)); do
  nginx_figures=$(wrk_run "$seconds" "$nginx_pids" "${nginx_args[@]}")
  bridge_figures=$(wrk_run "$seconds" "$bridge_pid" "${bridge_args[@]}")
  echo "$round $nginx_figures $bridge_figures" | tee -a "$figures" | python3 -c '
import os, sys
r, nr, n50, n99, nc, nt, br, b50, b99, bc, bt = sys.stdin.read().split()
tick = 1e6 / os.sysconf("SC_CLK_TCK")
print(f"round {r}: nginx {float(nr):7.0f}/s (median {n50}, 99th {n99}, {float(nt) * tick / float(nc):5.1f} us cpu)   "
      f"bridge {float(br):7.0f}/s (median {b50}, 99th {b99}, {float(bt) * tick / float(bc):5.1f} us cpu)   "
      f"ratio {float(br) / float(nr):.2f}")'
done
echo "load average at the end: $(cut -d" " -f1-3 /proc/loadavg)"
python3 - "$figures" <<'PY'
import os, statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
tick = 1e6 / os.sysconf("SC_CLK_TCK")
nginx = [float(r[1]) for r in rows]
bridge = [float(r[6]) for r in rows]
nginx_cpu = statistics.median(float(r[5]) * tick / float(r[4]) for r in rows)
bridge_cpu = statistics.median(float(r[10]) * tick / float(r[9]) for r in rows)
n, b = statistics.median(nginx), statistics.median(bridge)
ratio = b / n
rounds = [x / y for x, y in zip(bridge, nginx)]
print(f"nginx:  {n:.0f} requests/s (median of {len(nginx)} rounds, {min(nginx):.0f} to {max(nginx):.0f}),"
      f" {nginx_cpu:.1f} us of processor time a request")
print(f"bridge: {b:.0f} requests/s (median of {len(bridge)} rounds, {min(bridge):.0f} to {max(bridge):.0f}),"
      f" {bridge_cpu:.1f} us of processor time a request")
print(f"bridge / nginx = {ratio:.2f} (rounds {min(rounds):.2f} to {max(rounds):.2f}; target: at least 0.50)"
      f" -> {'met' if ratio >= 0.5 else 'NOT met'}")
sys.exit(0 if ratio >= 0.5 else 1)
PY
