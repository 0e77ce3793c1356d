#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and nothing when
# they are all present already (a second run costs one dpkg-query call).
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ pkg-config clang libclang-rt-14-dev mold
  libgtest-dev libgmock-dev libbenchmark-dev restic time
  libssl-dev libsodium-dev libcurl4-openssl-dev libsqlite3-dev sqlite3 libexpat1-dev libicu-dev
  zlib1g-dev libdeflate-dev libbz2-dev libminizip-dev gzip bzip2 unzip
  python3 openssl tinyproxy fuse3 libfuse3-dev
  swift swift-proxy swift-account swift-container swift-object python3-swiftclient memcached python3-boto3 python3-cryptography
  libwxgtk3.2-dev xvfb xauth xdotool fonts-dejavu-core trayer growl-for-linux gntp-send
)

# One query for all of them; a package dpkg has never heard of prints
# nothing on stdout (and makes dpkg-query fail, which is expected here).
installed="$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)"
missing=()
for p in "${packages[@]}"; do
  if ! grep -qx "$p installed" <<<"$installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
