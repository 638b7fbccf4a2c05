#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs of it:
# exactly the expected files, a launcher entry and metainfo that the freedesktop and
# AppStream validators accept and that name the installed program and icon, icons of
# the size their folder claims, and a program and page helper that start from the prefix
# alone.
#   check-install.sh <cmake> <build dir> <app id> <version>
set -euo pipefail
cmake=$1 build=$2 id=$3 version=$4

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

# The file list: a stray install rule (a test library, a header) shows up here.
sizes=(16 32 48 64 128 256 512)
expected=(
  bin/ovelle
  libexec/ovelle/ovelle-pages
  "share/applications/$id.desktop"
  share/doc/ovelle/copyright
  "share/icons/hicolor/scalable/apps/$id.svg"
  "share/metainfo/$id.metainfo.xml"
)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/$id.png"); done
actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if [[ "$actual" != "$wanted" ]]; then
  fail "installed files differ from the expected list"
  diff <(echo "$wanted") <(echo "$actual") | sed 's/^/  /' || true
fi

entry="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"

# The validators. appstreamcli exits non-zero on errors and warnings, not on notes.
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the launcher entry"
appstreamcli validate --no-net --explain "$metainfo" >"$prefix/as.log" 2>&1 \
  || { cat "$prefix/as.log"; fail "appstreamcli rejects the metainfo"; }
# The tree check ties the metainfo to the entry and the icons it names.
appstreamcli validate-tree --no-net "$prefix" >"$prefix/tree.log" 2>&1 \
  || { cat "$prefix/tree.log"; fail "appstreamcli rejects the installed tree"; }

# Values the validators cannot know are right.
value() { sed -n "s/^$1=//p" "$entry"; }
[[ "$(value Exec)" == ovelle && -x "$prefix/bin/$(value Exec)" ]] \
  || fail "Exec=$(value Exec) is not the installed program"
[[ "$(value Icon)" == "$id" ]] || fail "Icon=$(value Icon) is not the app id"
[[ "$(value X-GNOME-SingleWindow)" == true ]] || fail "the entry does not say the app has one window"
[[ "$(value StartupWMClass)" == Ovelle ]] \
  || fail "StartupWMClass=$(value StartupWMClass): X11 windows of the app are of class Ovelle"
# The app declares no document types and takes no command line: an "Open with" entry
# would start it and drop the file.
grep -q '^MimeType=' "$entry" && fail "the entry declares document types"
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
  || fail "metainfo does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo release is not $version"

# Each PNG is as large as its folder says (width and height from the IHDR chunk).
for s in "${sizes[@]}"; do
  png="$prefix/share/icons/hicolor/${s}x${s}/apps/$id.png"
  [[ -f "$png" ]] || continue
  read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$png")
  [[ "$w" == "$s" && "$h" == "$s" ]] || fail "${s}x${s} icon is ${w}x${h}"
done

# The program: no search path into the build tree, and it starts from the prefix with
# no data folder beside it (still running when stopped after a few seconds).
program="$prefix/bin/ovelle"
if readelf -d "$program" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
  fail "the installed program searches the build tree for libraries"
fi
# The page helper, where the program looks for it from its own folder, starts on its own
# libraries and turns away a start by hand (status 2) rather than waiting for questions.
set +e
"$prefix/libexec/ovelle/ovelle-pages" >/dev/null 2>&1
status=$?
set -e
[[ $status -eq 2 ]] || fail "the installed page helper didn't start (status $status)"
if readelf -d "$prefix/libexec/ovelle/ovelle-pages" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
  fail "the installed page helper searches the build tree for libraries"
fi
home="$prefix/home"
mkdir -p "$home"
set +e
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" QT_QPA_PLATFORM=offscreen \
  timeout 4 "$program" >"$prefix/run.log" 2>&1
status=$?
set -e
if [[ $status -ne 124 ]]; then
  cat "$prefix/run.log"
  fail "the installed program ended on its own (status $status) instead of running"
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install into a prefix: ${#expected[@]} files, entry and metainfo valid"
