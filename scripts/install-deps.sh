#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and ./run need (clang with its libFuzzer runtime
# for the fuzzers of ./test, clang-format for the layout check of .ci/run); a machine that has them
# all is not touched.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n
  libmariadb-dev mariadb-server mariadb-client
  libcurl4-openssl-dev libcpp-httplib-dev libboost1.81-dev nlohmann-json3-dev libpugixml-dev
  libzint-dev libarchive-dev libssl-dev zlib1g-dev libicu-dev
  python3-aiosmtpd python3-pyftpdlib openssl
  cups-daemon cups-client poppler-utils zbar-tools fonts-dejavu-core
  libsystemd-dev dpkg-dev lintian systemd devscripts man-db
  clang libclang-rt-dev clang-format
)

# One query for all of them (one per package costs seconds at every ./run).
declare -A installed=()
while read -r name state; do
  [ "$state" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
