#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that exactly the program, its desktop entry, its
# icons and its AppStream metadata arrive, that each is valid, and that they agree on the id and version.
#   install_test.sh BUILD_DIR DESKTOP_ID VERSION ICON_SVG
set -euo pipefail
build=$1 id=$2 version=$3 svg=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=$(printf '%s\n' \
  bin/quorvane \
  "share/applications/$id.desktop" \
  "share/icons/hicolor/256x256/apps/$id.png" \
  "share/icons/hicolor/scalable/apps/$id.svg" \
  "share/metainfo/$id.metainfo.xml" | sort)
actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "installed files differ: $(diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' | tr '\n' ' ')"

[ -x "$prefix/bin/quorvane" ] || fail "bin/quorvane is not executable"
got=$("$prefix/bin/quorvane" --version 2>&1) || fail "quorvane --version failed: $got"
[[ $got == *"$version"* ]] || fail "quorvane --version says '$got', not $version"

# The desktop entry: valid (hints are allowed) and naming the installed icon and binary.
desktop=$prefix/share/applications/$id.desktop
if ! report=$(desktop-file-validate "$desktop" 2>&1) || grep -Eq '^[^:]+: (error|warning):' <<<"$report"; then
  fail "desktop-file-validate: $report"
fi
for line in "Icon=$id" 'Exec=quorvane %f' 'Type=Application' 'Terminal=false'; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry lacks $line"
done
for key in 'Name' 'Name\[zh_CN\]' 'Comment' 'Comment\[zh_CN\]' 'Categories'; do
  grep -Eq "^$key=.+" "$desktop" || fail "the desktop entry has no $key"
done
grep -q '^Comment\[zh_CN\]=.*MIUI 字体包生成器' "$desktop" || fail "the Chinese comment lacks the tagline"
mimes=$(sed -n 's/^MimeType=//p' "$desktop")
for mime in font/ttf font/otf font/collection application/x-font-ttf; do
  [[ ";$mimes" == *";$mime;"* ]] || fail "the desktop entry's MimeType lacks $mime"
done

# The AppStream metadata: valid offline, and of this id, desktop entry and version.
metainfo=$prefix/share/metainfo/$id.metainfo.xml
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
grep -qF "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metadata does not launch $id.desktop"
grep -qF "<binary>quorvane</binary>" "$metainfo" || fail "the metadata does not provide the binary"
grep -Eq "<release version=\"${version//./\\.}\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\"" "$metainfo" ||
  fail "the metadata has no dated release $version"

# The icons: the drawing itself, and a 256 px RGBA PNG (width, height, depth 8, colour type 6).
cmp -s "$svg" "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is not $svg"
header=$(od -An -tx1 -N26 "$prefix/share/icons/hicolor/256x256/apps/$id.png" | tr -d ' \n')
[ "${header:0:16}" = 89504e470d0a1a0a ] || fail "the 256 px icon is not a PNG"
[ "${header:32:20}" = 00000100000001000806 ] || fail "the 256 px icon is not 256 × 256 RGBA: ${header:32:20}"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "install: all checks passed"
