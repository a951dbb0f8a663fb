#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need;
# does nothing for packages that are already there. Safe to run again.
#   scripts/install-deps.sh           what building and running the program needs
#                                     (run.sh)
#   scripts/install-deps.sh --tests   also what the test suite needs (test.sh): the
#                                     test libraries, a display, the browser, the
#                                     picture reader, the German locale, and the
#                                     fuzz build's packages (below)
#   scripts/install-deps.sh --fuzz    also Debian's clang 16 with libFuzzer, which
#                                     scripts/fuzz.sh builds the fuzz targets with
#   scripts/install-deps.sh --bench   also what the benchmarks run by hand use
#                                     (Google Benchmark and wrk;
#                                     bench/bridge_http_bench.sh unpacks Debian's
#                                     nginx itself, so that no nginx service is
#                                     installed or started)
# The options may be given together.
set -euo pipefail

tests=0
fuzz=0
bench=0
for option in "$@"; do
  case "$option" in
    --tests) tests=1 fuzz=1 ;;
    --fuzz) fuzz=1 ;;
    --bench) bench=1 ;;
    *) echo "install-deps.sh: unknown option $option (--tests, --fuzz, --bench)" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libboost1.81-dev nlohmann-json3-dev libicu-dev libpcre2-dev
  libcurl4-openssl-dev libssl-dev libfmt-dev libspdlog-dev libsqlite3-dev
  libqrencode-dev  # the pairing and share QR codes
  libsecret-1-dev  # the kept sign-ins: the session keyring, opened at run time
  libargon2-dev  # the account password's pre-hash (Argon2id with four lanes)
  # the desktop shell: windows and web views, the tray, the embedded front
  # end's compression
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libsoup-3.0-dev
  libbrotli-dev brotli
)
if ((tests)); then
  packages+=(
    libgtest-dev libgmock-dev
    desktop-file-utils  # the shortcuts' and tool apps' .desktop files are validated
    xvfb xauth  # a display for the window tests
    libxtst-dev  # the window test types into the window through the X test extension
    chromium  # the browser tests' headless Chromium; playwright-core drives it
    zbar-tools librsvg2-bin  # the QR tests read the drawn codes back
    python3-websockets  # a stock WebSocket client meets the bridge's event stream
    tesseract-ocr tesseract-ocr-eng  # the picture program that reads receipts
    locales
  )
fi
if ((fuzz)); then
  packages+=(clang-16 libclang-rt-16-dev)
fi
if ((bench)); then
  packages+=(libbenchmark-dev wrk)
fi

# Node.js builds the front end and the glyph list; Debian's own packages do
# when the machine has none (in the same install as the rest).
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The test suite runs once under a German locale to prove that no number goes
# through the locale; make sure that locale exists.
if ((tests)) && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  if [[ -f /etc/locale.gen ]]; then
    "${sudo_cmd[@]}" sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi

# The front end's npm packages (the icon set also feeds the program's glyph list).
"$(dirname "${BASH_SOURCE[0]}")/front-end-deps.sh"
