#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need
# (with the argument "cluster", also those of the Slurm test).
# As root: apt-get update once, then apt-get install of what is missing.
# Otherwise: prints the exact command and fails.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3
  libncurses-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg
  libcdio-dev
  clang-14 libclang-rt-14-dev
  tmux python3 clang-tidy clang-format
  dpkg-dev man-db bash-completion
)
# `deps.sh cluster`: also the one-node Slurm cluster of `make cluster-test`.
if [ "${1:-}" = cluster ]; then
  PACKAGES+=(slurm-wlm munge)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
