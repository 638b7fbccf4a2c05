#!/usr/bin/env bash
# Builds the .deb as `make package` does, into a temporary folder, and checks it: name,
# version and architecture; the data packages and shlibdeps' libraries among its
# dependencies; exactly the files of `cmake --install` under /usr; a stripped program and
# page helper.
#   check-package.sh <cmake> <cpack> <build dir> <version>
set -euo pipefail
cmake=$1 cpack=$2 build=$3 version=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
debs=("$work"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || { ls "$work/out"; echo "FAIL: not one .deb"; exit 1; }
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[[ "$(basename "$deb")" == "ovelle_${version}_${arch}.deb" ]] || fail "file name $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == ovelle ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version: $(field Version), not the project's $version"
[[ "$(field Architecture)" == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ -n "$(field Installed-Size)" ]] || fail "no Installed-Size"

# Dependencies: the data and plugins opened by name, and what shlibdeps found.
depends=$(field Depends)
IFS=',' read -ra items <<<"$depends"
names=()
for item in "${items[@]}"; do
  item=${item# }
  names+=("${item%% *}")
done
for wanted in fonts-urw-base35 fonts-comic-neue tesseract-ocr-eng qt6-image-formats-plugins \
  qt6-qpa-plugins libqt6svg6 libc6 libqt6core6 libqt6gui6 libqt6widgets6; do
  printf '%s\n' "${names[@]}" | grep -qx "$wanted" || fail "Depends lacks $wanted: $depends"
done
[[ "$depends" == *"libqt6core6 (>= "* ]] || fail "shlibdeps gave no versioned libqt6core6: $depends"
# Nothing links Qt Charts (the histogram is drawn with QPainter): it is no dependency.
[[ "$depends" != *libqt6charts* ]] || fail "Depends lists Qt Charts: $depends"

# The files: exactly those of an install into a prefix, under /usr.
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
installed=$(cd "$work/prefix" && find . -type f | sed 's|^\./|usr/|' | LC_ALL=C sort)
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort)
if [[ "$installed" != "$packaged" ]]; then
  fail "package files differ from the install"
  diff <(echo "$installed") <(echo "$packaged") | sed 's/^/  /' || true
fi

# Unpacked: the same launcher entry, and a program without its debug sections.
dpkg-deb -x "$deb" "$work/root"
for f in $(cd "$work/prefix" && find share -type f); do
  cmp -s "$work/prefix/$f" "$work/root/usr/$f" || fail "usr/$f differs from the install"
done
for program in usr/bin/ovelle usr/libexec/ovelle/ovelle-pages; do
  [[ -x "$work/root/$program" ]] || fail "$program is missing from the package"
  if readelf -S "$work/root/$program" 2>/dev/null | grep -q '\.debug_info'; then fail "$program is not stripped"; fi
done

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, installed size $(field Installed-Size) KiB"
echo "Depends: $depends"
