#!/usr/bin/env bash
# GET /api/apps/<id>/data of a tool whose answer is about 10 KB, served by
# the companion bridge, beside nginx serving the same bytes as a static file,
# both measured with wrk on loopback (wrk -t2 -c8, 5 s a round).
#   scripts/install-deps.sh --bench     (wrk)
#   cmake --build build --target bridge_bench
#   bench/bridge_http_bench.sh [build folder] [seconds per round] [rounds]
# Both servers get a warm-up, then the rounds run in pairs, one of each
# server, whose order alternates (nginx first, then bridge first, ...) so
# that a change in the machine's load falls on both alike; the figures are
# the ratios of the medians: the bridge's request rate to nginx's (target: at
# least 1.5) and its processor time a request to nginx's (target: at most
# 0.7), a figure that other load on the machine moves less than the rates.
# When taskset is there, the servers share two cores and wrk runs on two
# others (by default the last four cores; SERVER_CPUS and WRK_CPUS, taskset
# lists such as "4-5", choose others); nginx runs two workers (NGINX_WORKERS),
# and the bridge has one connection lane per core it may use. With fewer
# than two cores for wrk the script refuses to run: wrk is then the limit.
# SYSCALLS=1 adds a round of each server under perf stat (else strace -c -f)
# and prints the system calls a request, by kind, and the reads that failed
# (a read of a socket that would block, of an empty queue).
# nginx is Debian's (nginx-light in Debian 12 is this binary with one more
# module, which this configuration does not load): when it is not installed,
# its package is fetched with apt-get download and unpacked into the
# temporary folder (no service is installed or started). Everything runs in
# a temporary folder that is removed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-5}"
rounds="${3:-5}"
warmup_seconds=2
connections=8
wrk_threads=2
bench_bin="$build/bench/bridge_bench"
[[ -x "$bench_bin" ]] || { echo "build the bridge_bench target first ($bench_bin)" >&2; exit 2; }
command -v wrk >/dev/null || { echo "wrk is missing: scripts/install-deps.sh --bench" >&2; exit 2; }
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "rounds must be a positive whole number" >&2; exit 2; }

# Cores: the servers on two, wrk on two others.
cores=$(nproc)
wrk_cpus="${WRK_CPUS:-}"
server_cpus="${SERVER_CPUS:-}"
pin_wrk=()
pin_server=()
if command -v taskset >/dev/null && ((cores >= 4)); then
  server_cpus="${server_cpus:-$((cores - 4))-$((cores - 3))}"
  wrk_cpus="${wrk_cpus:-$((cores - 2))-$((cores - 1))}"
fi
[[ -n "$server_cpus" ]] && pin_server=(taskset -c "$server_cpus")
[[ -n "$wrk_cpus" ]] && pin_wrk=(taskset -c "$wrk_cpus")
nginx_workers="${NGINX_WORKERS:-2}"
# wrk's two threads on one core use all of it before either server is busy:
# the rates are then wrk's own and say nothing of the servers.
wrk_cores=$("${pin_wrk[@]}" nproc) || { echo "wrk cannot be pinned to cores ${wrk_cpus}" >&2; exit 2; }
if ((wrk_cores < 2)); then
  echo "wrk would run on $wrk_cores core (${wrk_cpus:+WRK_CPUS=$wrk_cpus; }the machine has $cores): with fewer than two, wrk" \
    "itself limits the rates it measures; give it two cores of its own (WRK_CPUS, a taskset list such as \"4-5\")" >&2
  exit 2
fi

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
  # Each pair of rounds in the other order: a load that rises or falls over
  # the run weighs on both servers alike.
  if ((round % 2)); then
    nginx_figures=$(wrk_run "$seconds" "$nginx_pids" "${nginx_args[@]}")
    bridge_figures=$(wrk_run "$seconds" "$bridge_pid" "${bridge_args[@]}")
  else
    bridge_figures=$(wrk_run "$seconds" "$bridge_pid" "${bridge_args[@]}")
    nginx_figures=$(wrk_run "$seconds" "$nginx_pids" "${nginx_args[@]}")
  fi
  echo "$round $nginx_figures $bridge_figures" | tee -a "$figures" | python3 -c '
import os, sys
r, nr, n50, n99, nc, nt, br, b50, b99, bc, bt = sys.stdin.read().split()
tick = 1e6 / os.sysconf("SC_CLK_TCK")
print(f"round {r}: nginx {float(nr):7.0f}/s (median {n50}, 99th {n99}, {float(nt) * tick / float(nc):5.1f} us cpu)   "
      f"bridge {float(br):7.0f}/s (median {b50}, 99th {b99}, {float(bt) * tick / float(bc):5.1f} us cpu)   "
      f"ratio {float(br) / float(nr):.2f}")'
done
echo "load average at the end: $(cut -d" " -f1-3 /proc/loadavg)"

# System calls a request: one more round of each server with every thread's
# calls counted (perf's trace points, else strace, which slows the server
# down but counts the same calls).
syscalls_run() {  # name, "server pids", wrk arguments...
  local name=$1 pids=$2
  shift 2
  local counted="$work/syscalls-$name" requests pid_list counter
  pid_list=$(tr -s ' ' ',' <<<"$pids" | sed 's/^,//; s/,$//')
  if perf stat -e raw_syscalls:sys_enter -p "$pid_list" -- sleep 0.01 >/dev/null 2>&1; then
    local events=raw_syscalls:sys_enter call
    for call in read recvfrom recvmsg write writev sendmsg sendto sendfile64 pread64 openat close newfstatat \
      fstat epoll_wait epoll_ctl futex timerfd_settime accept4 setsockopt ioctl; do
      # Only the calls this kernel has a trace point for.
      perf list "syscalls:sys_enter_$call" 2>/dev/null | grep -q "sys_enter_$call " && events+=",syscalls:sys_enter_$call"
    done
    # And the reads that failed (would block, mostly), by kind.
    local failed=()
    for call in read recvfrom recvmsg; do
      perf list "syscalls:sys_exit_$call" 2>/dev/null | grep -q "sys_exit_$call " &&
        failed+=(-e "syscalls:sys_exit_$call" --filter "ret < 0")
    done
    perf stat -x, -e "$events" "${failed[@]}" -p "$pid_list" -o "$counted" &
  else
    local attach=() pid
    for pid in $pids; do attach+=(-p "$pid"); done
    strace -c -f -o "$counted" "${attach[@]}" 2>/dev/null &
  fi
  counter=$!
  sleep 0.5
  requests=$(wrk_run "$seconds" "$pids" "$@" | awk '{print $4}')
  kill -INT "$counter"
  wait "$counter" 2>/dev/null || true
  python3 - "$counted" "$requests" "$name" <<'PY'
import sys
path, requests, name = sys.argv[1], int(sys.argv[2]), sys.argv[3]
counts, failed, total = {}, {}, None
reads = ("read", "recvfrom", "recvmsg")
for line in open(path):
    parts = line.strip().split(",")
    if len(parts) > 3 and parts[0].isdigit():  # perf stat -x,
        event = parts[2]
        if event == "raw_syscalls:sys_enter":
            total = int(parts[0])
        elif event.startswith("syscalls:sys_exit_"):
            failed[event.removeprefix("syscalls:sys_exit_")] = int(parts[0])
        else:
            counts[event.removeprefix("syscalls:sys_enter_")] = int(parts[0])
        continue
    fields = line.split()
    if len(fields) >= 5 and fields[0][0].isdigit() and fields[3].isdigit():  # strace -c
        counts[fields[-1]] = int(fields[3])
        if len(fields) == 6 and fields[-1] in reads:
            failed[fields[-1]] = int(fields[4])
    elif fields and fields[-1] == "total":
        total = int(fields[2])
shown = ", ".join(f"{call} {n / requests:.2f}" for call, n in sorted(counts.items(), key=lambda c: -c[1])
                  if n / requests >= 0.01)
print(f"{name}: {total / requests:.2f} system calls a request ({shown})")
print(f"{name}: {sum(failed.values()) / requests:.2f} failed reads a request ("
      + ", ".join(f"{call} {failed.get(call, 0) / requests:.2f}" for call in reads) + ")")
PY
}
if [[ "${SYSCALLS:-0}" == 1 ]]; then
  syscalls_run nginx "$nginx_pids" "${nginx_args[@]}"
  syscalls_run bridge "$bridge_pid" "${bridge_args[@]}"
fi

python3 - "$figures" <<'PY'
import os, statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
tick = 1e6 / os.sysconf("SC_CLK_TCK")
nginx = [float(r[1]) for r in rows]
bridge = [float(r[6]) for r in rows]
nginx_cpus = [float(r[5]) * tick / float(r[4]) for r in rows]
bridge_cpus = [float(r[10]) * tick / float(r[9]) for r in rows]
n, b = statistics.median(nginx), statistics.median(bridge)
nc, bc = statistics.median(nginx_cpus), statistics.median(bridge_cpus)
rate_ratio, cpu_ratio = b / n, bc / nc
rate_rounds = [x / y for x, y in zip(bridge, nginx)]
cpu_rounds = [x / y for x, y in zip(bridge_cpus, nginx_cpus)]
print(f"nginx:  {n:.0f} requests/s (median of {len(nginx)} rounds, {min(nginx):.0f} to {max(nginx):.0f}),"
      f" {nc:.1f} us of processor time a request")
print(f"bridge: {b:.0f} requests/s (median of {len(bridge)} rounds, {min(bridge):.0f} to {max(bridge):.0f}),"
      f" {bc:.1f} us of processor time a request")
rate_met, cpu_met = rate_ratio >= 1.5, cpu_ratio <= 0.7
print(f"rate: bridge / nginx = {rate_ratio:.2f} (rounds {min(rate_rounds):.2f} to {max(rate_rounds):.2f};"
      f" target: at least 1.50) -> {'met' if rate_met else 'NOT met'}")
print(f"processor time a request: bridge / nginx = {cpu_ratio:.2f} (rounds {min(cpu_rounds):.2f} to"
      f" {max(cpu_rounds):.2f}; target: at most 0.70) -> {'met' if cpu_met else 'NOT met'}")
sys.exit(0 if rate_met and cpu_met else 1)
PY
