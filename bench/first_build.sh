#!/usr/bin/env bash
# A newcomer's first start: a fresh clone with an empty compiler cache,
# `./scripts/run.sh` on two cores until it says the app is up (headless, with
# a data folder of its own), the app then stopped. Target: 8 minutes from a
# bare Debian 12 machine, its packages included.
#   bench/first_build.sh [--vs REV] [--bare] [--cores A,B] [--vs-cores C,D]
# --vs REV  also starts revision REV the same way at the same time, on two
#           other cores, and prints the ratio (the machine's load then falls
#           on both alike).
# --bare    each start runs in a minimal Debian 12 root made with debootstrap
#           (as root; its making is not timed): run.sh's packages are
#           installed first (timed on their own), then run.sh builds and
#           starts as on a bare machine. Without it the machine's packages
#           are used, and must be there already.
# The clones of the committed revisions (HEAD unless named) live in a
# temporary folder that is removed at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
vs=""
bare=0
cores="0,1"
vs_cores="2,3"
while (($#)); do
  case "$1" in
    --vs) vs="$2"; shift 2 ;;
    --bare) bare=1; shift ;;
    --cores) cores="$2"; shift 2 ;;
    --vs-cores) vs_cores="$2"; shift 2 ;;
    *) echo "first_build.sh: unknown option $1 (--vs REV, --bare, --cores A,B, --vs-cores C,D)" >&2; exit 2 ;;
  esac
done
command -v taskset >/dev/null || { echo "taskset is missing (util-linux)" >&2; exit 2; }
if ((bare)); then
  [[ $(id -u) -eq 0 ]] || { echo "--bare makes and enters a Debian root: run it as root" >&2; exit 2; }
  command -v debootstrap >/dev/null || { echo "--bare needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }
fi

node_extra_ca=""
work="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-first-build.XXXXXX")"
mounts=()
# An app still running (the script stopped early) is found by its data
# folder's record; the roots' mounts go before their folders, and a folder is
# removed only on its own file system, so that a mount that stayed is never
# entered.
cleanup() {
  local record pid m
  for record in "$work"/*/data/data/project_apps/instance.json "$work"/*/root/data/data/project_apps/instance.json; do
    [[ -f "$record" ]] || continue
    pid="$(sed -n 's/^{"pid":\([0-9]*\),.*/\1/p' "$record")"
    [[ -n "$pid" ]] && kill -TERM "$pid" 2>/dev/null || true
  done
  for m in "${mounts[@]}"; do umount -l "$m" 2>/dev/null || true; done
  for m in "${mounts[@]}"; do
    if mountpoint -q "$m"; then
      echo "first_build.sh: $m is still mounted; $work is left as it is" >&2
      return
    fi
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# A minimal Debian 12 root with the release's updates, made once and copied
# for each start.
if ((bare)); then
  echo "making a minimal Debian 12 root (not timed)"
  debootstrap --variant=minbase bookworm "$work/debian" http://deb.debian.org/debian >"$work/debootstrap.log" 2>&1 ||
    { cat "$work/debootstrap.log" >&2; exit 1; }
  cat >"$work/debian/etc/apt/sources.list" <<'SOURCES'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
  cp /etc/resolv.conf "$work/debian/etc/resolv.conf"
  # The machine's own certificate authorities (a proxy's, say) hold in the
  # root too: the root's certificate package takes in those of this folder,
  # and Node those it is told of.
  mkdir -p "$work/debian/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$work/debian/usr/local/share/ca-certificates/" 2>/dev/null || true
  if [[ -n "${NODE_EXTRA_CA_CERTS:-}" && -f "$NODE_EXTRA_CA_CERTS" ]]; then
    cp "$NODE_EXTRA_CA_CERTS" "$work/debian/etc/node-extra-ca.crt"
    node_extra_ca=/etc/node-extra-ca.crt
  fi
fi

# Prepares one start (its clone, and its root with --bare) and prints the
# folder it runs in.
prepare() {
  local name="$1" rev="$2" top="$work/$1" src
  if ((bare)); then
    cp -a "$work/debian" "$top"
    for m in proc dev dev/pts; do
      mkdir -p "$top/$m"
      case "$m" in
        proc) mount -t proc proc "$top/proc" ;;
        *) mount --bind "/$m" "$top/$m" ;;
      esac
      mounts=("$top/$m" "${mounts[@]}")
    done
    src="$top/root/quorvel"
  else
    mkdir -p "$top"
    src="$top/quorvel"
  fi
  git clone -q "$root" "$src"
  git -C "$src" checkout -q "$rev"
}

# Runs a command for one start, on its cores, in its root with --bare.
in_start() {
  local name="$1" cpus="$2"
  shift 2
  if ((bare)); then
    taskset -c "$cpus" chroot "$work/$name" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      LANG=C.UTF-8 QUORVEL_DATA_DIR=/root/data ${node_extra_ca:+NODE_EXTRA_CA_CERTS=$node_extra_ca} \
      bash -c "cd /root/quorvel && $*"
  else
    (cd "$work/$name/quorvel" && env -u DISPLAY -u WAYLAND_DISPLAY CCACHE_DIR="$work/$name/ccache" \
      QUORVEL_DATA_DIR="$work/$name/data" taskset -c "$cpus" bash -c "$*")
  fi
}

# One start, timed; writes its figures to $work/<name>.figures.
start() {
  local name="$1" cpus="$2" log="$work/$1.log" packages=0 began ended up pid app
  if ((bare)); then
    began="$(now)"
    in_start "$name" "$cpus" "./scripts/install-deps.sh" >"$work/$name.packages.log" 2>&1 ||
      { echo "$name: installing the packages failed, see below" >&2; tail -20 "$work/$name.packages.log" >&2; return 1; }
    packages="$(seconds "$began" "$(now)")"
  fi
  began="$(now)"
  in_start "$name" "$cpus" "./scripts/run.sh" >"$log" 2>&1 &
  pid=$!
  up=0
  while kill -0 "$pid" 2>/dev/null; do
    if grep -q "^Quorvel is running" "$log"; then up=1; break; fi
    sleep 0.2
  done
  ended="$(now)"
  app="$(sed -n 's/^Quorvel is running (process \([0-9]*\)).*/\1/p' "$log")"
  # With --bare the process id is the root's own and the same in the host.
  [[ -n "$app" ]] && kill -TERM "$app" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ((!up)); then
    echo "$name: the app did not come up; the end of its log:" >&2
    tail -20 "$log" >&2
    return 1
  fi
  local build_dir
  if ((bare)); then build_dir="$work/$name/root/quorvel/build"; else build_dir="$work/$name/quorvel/build"; fi
  local steps compiling
  steps="$(grep -c '^\[[0-9]*/[0-9]*\]' "$log" || true)"
  compiling="$(awk 'NR > 1 { s += $2 - $1 } END { printf "%.0f", s / 1000 }' "$build_dir/.ninja_log")"
  echo "$packages $(seconds "$began" "$ended") $steps $compiling $(du -sm "$build_dir" | cut -f1)" >"$work/$name.figures"
}

head_rev="$(git -C "$root" rev-parse --short HEAD)"
prepare this "$head_rev"
[[ -n "$vs" ]] && prepare anchor "$vs"
echo "starting $head_rev on cores $cores${vs:+, $vs on cores $vs_cores}, load average $(cut -d' ' -f1-3 /proc/loadavg)"
start this "$cores" &
this_pid=$!
if [[ -n "$vs" ]]; then
  start anchor "$vs_cores" &
  anchor_pid=$!
  wait "$anchor_pid" || exit 1
fi
wait "$this_pid" || exit 1

say() {
  local name="$1" rev="$2" packages wall steps compiling disk
  read -r packages wall steps compiling disk <"$work/$name.figures"
  if ((bare)); then
    local total
    total="$(awk -v p="$packages" -v w="$wall" 'BEGIN { printf "%.1f", p + w }')"
    echo "first start of $rev from a bare Debian 12 root on two cores: $total s (packages $packages s, then run.sh $wall s: $steps build steps, $compiling s of compiling, build folder $disk MB); target 480 s"
  else
    echo "first start of $rev on two cores, packages there: $wall s ($steps build steps, $compiling s of compiling, build folder $disk MB)"
  fi
}
say this "$head_rev"
if [[ -n "$vs" ]]; then
  say anchor "$vs"
  read -r p1 w1 _ <"$work/this.figures"
  read -r p2 w2 _ <"$work/anchor.figures"
  awk -v a="$p1" -v b="$w1" -v c="$p2" -v d="$w2" -v r="$head_rev" -v v="$vs" \
    'BEGIN { printf "%s against %s, first start: %.2fx\n", r, v, (a + b) / (c + d) }'
fi
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
