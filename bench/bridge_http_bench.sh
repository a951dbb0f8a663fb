#!/usr/bin/env bash
# GET /api/apps/<id>/data of a tool whose answer is about 10 KB, served by
# the companion bridge, beside nginx serving the same bytes as a static file,
# both measured with wrk on loopback with 8 connections in one run.
#   scripts/install-deps.sh --bench     (wrk)
#   cmake --build build --target bridge_bench
#   bench/bridge_http_bench.sh [build folder] [seconds]
# nginx is Debian's: when it is not installed, its package is fetched with
# apt-get download and unpacked into the temporary folder (no service is
# installed or started). Everything runs in a temporary folder that is
# removed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-10}"
bench_bin="$build/bench/bridge_bench"
[[ -x "$bench_bin" ]] || { echo "build the bridge_bench target first ($bench_bin)" >&2; exit 2; }
command -v wrk >/dev/null || { echo "wrk is missing: scripts/install-deps.sh --bench" >&2; exit 2; }

work="$(mktemp -d)"
bridge_pid=""
nginx_pid=""
cleanup() {
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null || true
  [[ -n "$bridge_pid" ]] && kill "$bridge_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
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
"$bench_bin" serve <"$work/bridge-in" >"$work/bridge-out" 2>"$work/bridge-err" &
bridge_pid=$!
exec 3>"$work/bridge-in"
for _ in $(seq 100); do [[ -s "$work/bridge-out" ]] && break; sleep 0.05; done
read -r port token app_id <"$work/bridge-out"
url="http://127.0.0.1:$port/api/apps/$app_id/data"

# nginx serves the bridge's own answer as a file, so both send the same bytes.
mkdir -p "$work/www" "$work/nginx"
curl -sf -H "x-quorvel-token: $token" "$url" >"$work/www/data.json"
bytes=$(stat -c %s "$work/www/data.json")
nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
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
    root $work/www;
  }
}
CONF
"$nginx_bin" -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$nginx_port/data.json" >/dev/null && break; sleep 0.05; done

echo "answer: $bytes bytes; $(nproc) cores, load average $(cut -d" " -f1 /proc/loadavg); wrk -t4 -c8 -d${seconds}s"
run() {  # name, wrk arguments...
  local name=$1
  shift
  local out
  out=$(wrk -t4 -c8 -d"${seconds}s" --latency "$@")
  local rate
  rate=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  local p50 p99
  p50=$(awk '$1 == "50%" {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  echo "$name $rate $p50 $p99"
}
read -r _ nginx_rate nginx_p50 nginx_p99 < <(run nginx "http://127.0.0.1:$nginx_port/data.json")
read -r _ bridge_rate bridge_p50 bridge_p99 < <(run bridge -H "x-quorvel-token: $token" "$url")
echo "nginx:  $nginx_rate requests/s (median $nginx_p50, 99th percentile $nginx_p99)"
echo "bridge: $bridge_rate requests/s (median $bridge_p50, 99th percentile $bridge_p99)"
python3 - "$bridge_rate" "$nginx_rate" <<'PY'
import sys
bridge, nginx = float(sys.argv[1]), float(sys.argv[2])
ratio = bridge / nginx
print(f"bridge / nginx = {ratio:.2f} (target: at least 0.50) -> {'met' if ratio >= 0.5 else 'NOT met'}")
sys.exit(0 if ratio >= 0.5 else 1)
PY
