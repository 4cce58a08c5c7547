#!/usr/bin/env bash
# A host developer's road from this build to a running host, in a scratch folder:
#  1. the Debian packages (CPack, as scripts/package makes them) are unpacked into a scratch
#     root as dpkg installs them; each must hold its files, the relay's systemd unit must pass
#     `systemd-analyze verify`;
#  2. the same build is installed with `cmake --install --prefix`;
#  3. against both trees, the consumer host is built with find_package and with pkg-config,
#     and run;
#  4. a project that adds livecam with add_subdirectory gets no tests and no warning flags.
#   install_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$(realpath "$1")
work=$2
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
trap 'echo "install_test: failed at line $LINENO" >&2' ERR

fail() {
  echo "install_test: $*" >&2
  exit 1
}

# Runs a command quietly, showing its output only when it fails.
quiet() {
  local log
  log=$(mktemp -p "$work")
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}

# 1. Packages.
quiet cpack --config "$build/CPackConfig.cmake" -B "$work/packages"
prefix=$(sed -n 's/^set(CPACK_PACKAGING_INSTALL_PREFIX "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
root=$work/root
expected=(
  "liblivecam0 lib/*/liblivecam.so.0 lib/*/liblivecam.so.0.[0-9.]+ share/livecam/logo.bmp"
  "liblivecam-dev include/livecam/livecam.h include/livecam/actor.h lib/*/liblivecam.so
   lib/*/cmake/livecam/livecam-config.cmake lib/*/cmake/livecam/livecam-config-version.cmake
   lib/*/pkgconfig/livecam.pc"
  "livecam-relay bin/livecam-relay lib/systemd/system/livecam-relay.service"
  "livecam-demo bin/livecam-demo"
)
for entry in "${expected[@]}"; do
  read -r -d '' -a words <<<"$entry" || true
  package=${words[0]}
  debs=("$work"/packages/"${package}"_*.deb)
  [ -f "${debs[0]}" ] || fail "no package $package in $(ls "$work/packages")"
  listing=$(dpkg-deb -c "${debs[0]}" | awk '{print $6}' | sed 's|^\./||')
  for pattern in "${words[@]:1}"; do
    # lib/* stands for lib/ and lib/<multiarch triplet>/ alike.
    regex="^${prefix#/}/$(echo "$pattern" | sed 's|\.|\\.|g; s|lib/\*/|lib/([^/]+/)?|')\$"
    grep -qE "$regex" <<<"$listing" || fail "$package lacks $pattern"
  done
  dpkg-deb -x "${debs[0]}" "$root"
done
depends() { dpkg-deb -f "$work"/packages/"$1"_*.deb Depends; }
grep -q "liblivecam0 (= " <<<"$(depends liblivecam-dev)" || fail "liblivecam-dev does not depend on liblivecam0"
grep -q "libavcodec" <<<"$(depends liblivecam0)" || fail "liblivecam0 does not depend on libavcodec"
grep -q "livecam-relay" <<<"$(depends livecam-demo)" || fail "livecam-demo does not depend on livecam-relay"

unit=$root$prefix/lib/systemd/system/livecam-relay.service
grep -q "^ExecStart=$prefix/bin/livecam-relay " "$unit" || fail "the unit does not start $prefix/bin/livecam-relay"
if ! command -v systemd-analyze >/dev/null; then
  fail "systemd-analyze is missing (scripts/install-deps installs systemd)"
fi
# Checked as installed but for the program's path, which leads into the scratch root.
mkdir -p "$work/unit"
sed "s|^ExecStart=$prefix/|ExecStart=$root$prefix/|" "$unit" >"$work/unit/livecam-relay.service"
verify_log=$work/systemd-analyze.log
if ! systemd-analyze verify "$work/unit/livecam-relay.service" >"$verify_log" 2>&1; then
  cat "$verify_log" >&2
  fail "systemd-analyze verify refuses livecam-relay.service"
fi
[ ! -s "$verify_log" ] || { cat "$verify_log" >&2; fail "systemd-analyze verify warns about livecam-relay.service"; }

# 2. cmake --install into a prefix of its own.
installed=$work/prefix
quiet cmake --install "$build" --prefix "$installed"

# 3. Consumers against both trees.
build_and_run() {
  local name=$1 tree=$2 sysroot=$3
  local libdir
  libdir=$(dirname "$(find "$tree" -name liblivecam.so -print -quit)")
  [ -d "$libdir" ] || fail "no liblivecam.so under $tree"

  quiet cmake -S "$here/cmake_consumer" -B "$work/$name-cmake" -DCMAKE_PREFIX_PATH="$tree"
  quiet cmake --build "$work/$name-cmake"
  "$work/$name-cmake/livecam-consumer" || fail "the find_package host built against $name failed"

  mkdir -p "$work/$name-pkgconfig"
  PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$sysroot \
    quiet make -C "$work/$name-pkgconfig" -f "$here/pkgconfig_consumer/Makefile"
  LD_LIBRARY_PATH=$libdir "$work/$name-pkgconfig/livecam-consumer" ||
    fail "the pkg-config host built against $name failed"
}
build_and_run packages "$root$prefix" "$root"
build_and_run prefix "$installed" ""

# 4. As a subproject: the library and tools, no test targets, no warning flags for the host.
quiet cmake -S "$here/subproject_consumer" -B "$work/subproject" -G Ninja -DLIVECAM_SOURCE="$source"
targets=$(ninja -C "$work/subproject" -t targets all | sed 's/:.*//; s|.*/||' | sort -u)
grep -qx "livecam-consumer" <<<"$targets" || fail "the subproject host has no target"
unwanted=$(grep -E "_(test|tests|bench|test_support)$" <<<"$targets" || true)
[ -z "$unwanted" ] || fail "the subproject build has tests or benchmarks: $unwanted"
commands=$(ninja -C "$work/subproject" -t commands livecam-consumer)
host_flags=$(grep "consumer_host.c" <<<"$commands")
if grep -qE -- "-Werror|-Wall" <<<"$host_flags"; then fail "warning flags reach the host: $host_flags"; fi
library_flags=$(grep -m1 "renderer.cpp" <<<"$commands")
grep -q -- "-Wall" <<<"$library_flags" || fail "livecam's own sources lost their warnings"
if grep -q -- "-Werror" <<<"$library_flags"; then fail "-Werror is on for a subproject build"; fi

rm -f "$work"/tmp.*
echo "install_test: packages, installed prefix and subproject all serve a host"
