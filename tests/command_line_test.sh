#!/usr/bin/env bash
# End-to-end checks of the command line: exit statuses, what it prints, and
# the package read back by two independent readers (Info-ZIP and Python).
# Usage: command_line_test.sh QUORVANE FIXTURE_DIR WQY_MICROHEI BIG_FONT VERSION
set -u
quorvane=$1 fixtures=$2 wqy=$3 big=$4 version=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-cli-XXXXXX")
cleanup() { mountpoint -q "$work/disk" 2>/dev/null && umount -l "$work/disk"; rm -rf "$work"; }
trap cleanup EXIT
python=/usr/bin/python3
[ -x "$python" ] || python=python3
passed=0 failed=0

check() { # description, then a command that must succeed
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what" >&2; fi
}
status_is() { # expected status, command...
  local expected=$1; shift
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$expected" ] || { echo "  exit $got, expected $expected: $*" >&2; cat "$work/err" >&2; return 1; }
}
entries() { "$python" -c 'import sys, zipfile; print(" ".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$1"; }
python_reads() { "$python" -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); sys.exit(z.testzip() is not None)' "$1"; }
title() { unzip -p "$1" description.xml | sed -n 's:.*<title>\(.*\)</title>.*:\1:p'; }
no_leftovers() { [ -z "$(find "$1" -name '.*quorvane-*')" ]; }
jpeg_size() { # width x height from the start-of-frame marker of a JPEG inside a package
  unzip -p "$1" "$2" | "$python" -c '
import struct, sys
data = sys.stdin.buffer.read()
at = 2
while data[at] == 0xFF and data[at + 1] != 0xC0:
    at += 2 + struct.unpack(">H", data[at + 2:at + 4])[0]
height, width = struct.unpack(">HH", data[at + 5:at + 9])
print(f"{width}x{height}")'
}
differ() { ! cmp -s "$1" "$2"; }
preview() { unzip -p "$1" preview/preview_fonts_0.jpg; }

# Help, version and usage errors.
check "--help exits 0" status_is 0 "$quorvane" --help
check "--help prints the usage" grep -q -- '--font FILE' "$work/out"
check "--version exits 0" status_is 0 "$quorvane" --version
check "--version prints the version" grep -qxF "quorvane $version" "$work/out"
check "--font alone is a usage error" status_is 2 "$quorvane" --font "$wqy"
check "unknown option" status_is 2 "$quorvane" --font "$wqy" --output "$work/x.mtz" --colour red
check "size not in the list" status_is 2 "$quorvane" --font "$wqy" --output "$work/x.mtz" --size 25
check "malformed colour" status_is 2 "$quorvane" --font "$wqy" --output "$work/x.mtz" --color red
check "short colour" status_is 2 "$quorvane" --font "$wqy" --output "$work/x.mtz" --color '#12345'
check "missing value" status_is 2 "$quorvane" --font "$wqy" --output "$work/x.mtz" --version
check "unknown target" status_is 2 "$quorvane" --font "$wqy" --output "$work/x.mtz" --target miui7
check "the targets named" grep -qF -- "--target takes classic, miui or hyperos, not miui7" "$work/err"
for face in x -1 +1 1.0 '' 99999999999999999999999; do
  check "--face '$face' is a usage error" status_is 2 "$quorvane" --font "$wqy" --output "$work/x.mtz" --face "$face"
done
check "--list-faces stands alone" status_is 2 "$quorvane" --list-faces "$wqy" --output "$work/x.mtz"
check "usage errors write nothing" test ! -e "$work/x.mtz"
"$quorvane" --help >"$work/help"
for option in --font --output --target --face --name --author --version --sample-text --size --color \
  --list-faces --help; do
  check "--help has a line for $option" grep -q -- "^  $option " "$work/help"
done

# The faces of a font, one a line, named in the user's language.
check "--list-faces of a pair" status_is 0 "$quorvane" --list-faces "$fixtures/pair.ttc"
check "its two faces" test "$(cat "$work/out")" = "$(printf '0\tFirst Face\n1\tSecond Face')"
check "and nothing else" test ! -s "$work/err"
check "--list-faces= of many" status_is 0 "$quorvane" --list-faces="$fixtures/many.ttc"
check "its 23 faces, counted from 0" cmp -s "$work/out" <(for i in $(seq 23); do printf '%d\tFace %02d\n' $((i - 1)) "$i"; done)
check "--list-faces in Chinese" status_is 0 env LC_ALL=zh_CN.UTF-8 "$quorvane" --list-faces "$fixtures/names.ttf"
check "the Chinese face name" test "$(cat "$work/out")" = "$(printf '0\t夸尔文示例')"
check "--list-faces of a name with controls" status_is 0 "$quorvane" --list-faces "$fixtures/odd_name.ttf"
check "stays on its line" test "$(cat "$work/out")" = "$(printf '0\tOdd/Name???End')"
check "--list-faces of no font" status_is 1 "$quorvane" --list-faces "$fixtures/not_a_font.ttf"
check "says why, naming the file" grep -q "not_a_font.ttf" "$work/err"
check "--list-faces of a missing file" status_is 1 "$quorvane" --list-faces "$work/none.ttc"

# A package from a CJK collection, in two languages.
check "package from WenQuanYi" status_is 0 env LANG=C LC_ALL= LC_MESSAGES= "$quorvane" --font "$wqy" --output "$work/wqy.mtz"
check "one line naming the package" test "$(cat "$work/out")" = "$work/wqy.mtz"
check "nothing else is printed" test ! -s "$work/err"
check "Info-ZIP tests the package" unzip -tq "$work/wqy.mtz"
check "Python reads the package" python_reads "$work/wqy.mtz"
check "entries in order" test "$(entries "$work/wqy.mtz")" = \
  "description.xml fonts/ fonts/Arial.ttf preview/ preview/preview_fonts_0.jpg preview/preview_fonts_small_0.jpg"
check "large preview size" test "$(jpeg_size "$work/wqy.mtz" preview/preview_fonts_0.jpg)" = 425x758
check "small preview size" test "$(jpeg_size "$work/wqy.mtz" preview/preview_fonts_small_0.jpg)" = 69x25
check "the font byte for byte" cmp -s <(unzip -p "$work/wqy.mtz" fonts/Arial.ttf) "$wqy"
check "English face name" test "$(title "$work/wqy.mtz")" = "WenQuanYi Micro Hei"
check "Chinese face name" status_is 0 env LC_ALL=zh_CN.UTF-8 "$quorvane" --font "$wqy" --output "$work/zh.mtz"
check "Chinese title" test "$(title "$work/zh.mtz")" = "文泉驿微米黑"
check "fields given" status_is 0 "$quorvane" --font "$fixtures/pair.ttc" --output "$work/f.mtz" \
  --name 'A & B' --author=Zoë --version 2.5
check "fields in the description" test "$(unzip -p "$work/f.mtz" description.xml | tr -d '\r' | sed -n '3,7p' | tr '\n' '|')" \
  = '<title>A &amp; B</title>|<designer>Zoë</designer>|<author>Zoë</author>|<version>2.5</version>|<uiVersion>2.5</uiVersion>|'
check "defaults" status_is 0 "$quorvane" --font "$fixtures/pair.ttc" --output "$work/d.mtz"
check "default fields" test "$(unzip -p "$work/d.mtz" description.xml | tr -d '\r' | sed -n '3,4p' | tr '\n' '|')" \
  = '<title>First Face</title>|<designer>VELDMARK</designer>|'

# Each target: the font's entry, its form and the uiVersion. The name
# fields take the chosen face's name.
target_case() { # TARGET (empty: the default) FONT FACE ENTRY UIVERSION whole|face TITLE
  local target=$1 font=$2 face=$3 entry=$4 ui=$5 form=$6 name=$7
  local what="${target:-default} target, $(basename "$font") face $face" package=$work/target.mtz
  rm -f "$package"
  check "$what" status_is 0 "$quorvane" --font "$font" --output "$package" --face "$face" --version 2.5 \
    ${target:+--target "$target"}
  check "$what: entries" test "$(entries "$package")" = \
    "description.xml fonts/ $entry preview/ preview/preview_fonts_0.jpg preview/preview_fonts_small_0.jpg"
  check "$what: description" test "$(unzip -p "$package" description.xml | tr -d '\r' | sed -n '3,7p' | tr '\n' '|')" \
    = "<title>$name</title>|<designer>VELDMARK</designer>|<author>VELDMARK</author>|<version>2.5</version>|<uiVersion>$ui</uiVersion>|"
  unzip -p "$package" "$entry" >"$work/entry.font"
  if [ "$form" = whole ]; then
    check "$what: the font byte for byte" cmp -s "$work/entry.font" "$font"
  else
    check "$what: the face alone, as fontTools reads it" "$python" "$here/face_tables.py" "$font" "$face" "$work/entry.font"
  fi
}
roboto=fonts/Roboto-Regular.ttf
target_case ""      "$fixtures/pair.ttc"     1 fonts/Arial.ttf 2.5 whole "Second Face"
target_case classic "$fixtures/cff_pair.otc" 1 fonts/Arial.ttf 2.5 whole "Second CFF"
target_case miui    "$fixtures/names.ttf"    0 $roboto 10 whole "Quorvane Sample"
target_case hyperos "$fixtures/cff.otf"      0 $roboto 15 whole "Quorvane CFF"
target_case miui    "$fixtures/pair.ttc"     1 $roboto 10 face  "Second Face"
target_case hyperos "$fixtures/cff_pair.otc" 0 $roboto 15 face  "First CFF"
target_case hyperos "$wqy"                   0 $roboto 15 face  "WenQuanYi Micro Hei"
for target in classic miui hyperos; do
  check "$target: a face the font lacks" status_is 1 "$quorvane" --font "$fixtures/pair.ttc" --output "$work/x.mtz" \
    --target $target --face 2
  check "$target: says how many it has" grep -qxF "quorvane: $fixtures/pair.ttc has no face 2; it has 2 faces, numbered 0 to 1" "$work/err"
  check "$target: and writes nothing" test ! -e "$work/x.mtz"
done

# Styling reaches the large preview.
printf 'Quorvane\n测试' >"$work/sample.txt"
check "sample text" status_is 0 "$quorvane" --font "$fixtures/pair.ttc" --output "$work/s.mtz" --sample-text "$work/sample.txt"
check "named size" status_is 0 "$quorvane" --font "$fixtures/pair.ttc" --output "$work/z.mtz" --size 初号
check "colour" status_is 0 "$quorvane" --font "$fixtures/pair.ttc" --output "$work/c.mtz" --color '#FF8000'
check "automatic colour" status_is 0 "$quorvane" --font "$fixtures/pair.ttc" --output "$work/a.mtz" --color auto
check "the sample text changes the picture" differ <(preview "$work/s.mtz") <(preview "$work/d.mtz")
check "the size changes the picture" differ <(preview "$work/z.mtz") <(preview "$work/d.mtz")
check "the colour changes the picture" differ <(preview "$work/c.mtz") <(preview "$work/d.mtz")
check "the automatic colour is the default" cmp -s <(preview "$work/a.mtz") <(preview "$work/d.mtz")
small_preview() { unzip -p "$1" preview/preview_fonts_small_0.jpg; }
for factor in 1.25 1.5 1.75; do
  check "previews at a scale of $factor" status_is 0 env QT_SCALE_FACTOR=$factor "$quorvane" --font "$fixtures/pair.ttc" --output "$work/scaled.mtz"
  check "the large preview is the same at $factor" cmp -s <(preview "$work/scaled.mtz") <(preview "$work/d.mtz")
  check "the small preview is the same at $factor" cmp -s <(small_preview "$work/scaled.mtz") <(small_preview "$work/d.mtz")
done
check "unreadable sample text" status_is 1 "$quorvane" --font "$fixtures/pair.ttc" --output "$work/u.mtz" --sample-text "$work/none.txt"

# Failures: exit 1, a reason, and nothing of the user's changed.
echo "an older package" >"$work/keep.mtz"
cp "$fixtures/names.ttf" "$work/font.ttf"
check "not a font" status_is 1 "$quorvane" --font "$fixtures/not_a_font.ttf" --output "$work/keep.mtz"
check "a reason is given, naming the file" grep -q "not_a_font.ttf" "$work/err"
check "missing font" status_is 1 "$quorvane" --font "$work/none.ttf" --output "$work/keep.mtz"
check "output folder missing" status_is 1 "$quorvane" --font "$wqy" --output "$work/no/such/dir.mtz"
check "output is the font itself" status_is 1 "$quorvane" --font "$work/font.ttf" --output "$work/font.ttf"
check "the font stays intact" cmp -s "$work/font.ttf" "$fixtures/names.ttf"
check "the older package stays" test "$(cat "$work/keep.mtz")" = "an older package"
check "no temporary files left" no_leftovers "$work"

# A signal in any phase ends the run at once, with nothing left behind and
# the older package kept. Each run is stopped as soon as its work shows: its
# private folder in TMPDIR, then its temporary archive beside the output.
appears() { # waits up to 20 s for a match of the pattern in a folder
  local folder=$1 pattern=$2 i
  for i in $(seq 2000); do
    [ -n "$(find "$folder" -mindepth 1 -maxdepth 1 -name "$pattern" 2>/dev/null | head -1)" ] && return 0
    sleep 0.01
  done
  return 1
}
for signal in INT TERM HUP; do
  for phase in staging archiving; do
    run=$work/signal-$signal-$phase
    mkdir -p "$run/tmp"
    echo "an older package" >"$run/big.mtz"
    TMPDIR="$run/tmp" timeout -s KILL 60 "$quorvane" --font "$big" --output "$run/big.mtz" >/dev/null 2>"$run/err" &
    pid=$!
    if [ "$phase" = staging ]; then appears "$run/tmp" 'quorvane-*'; else appears "$run" '.big.mtz.quorvane-*'; fi
    shown=$?
    kill -$signal $pid
    wait $pid
    status=$?
    check "SIG$signal while $phase: the run was seen at work" test "$shown" -eq 0
    check "SIG$signal while $phase: it stops with a failure" test "$status" -eq 1
    check "SIG$signal while $phase: the older package stays" test "$(cat "$run/big.mtz")" = "an older package"
    check "SIG$signal while $phase: nothing left in TMPDIR" test -z "$(ls -A "$run/tmp")"
    check "SIG$signal while $phase: no temporary archive" no_leftovers "$run"
  done
done

# The window, told to stop, closes and takes its private folders with it.
run=$work/window
mkdir -p "$run/tmp"
env -u XDG_RUNTIME_DIR TMPDIR="$run/tmp" QT_QPA_PLATFORM=offscreen timeout -s KILL 30 "$quorvane" >/dev/null 2>&1 &
pid=$!
appears "$run/tmp" 'quorvane-*'
shown=$?
kill -TERM $pid
wait $pid
status=$?
check "SIGTERM to the window: it was running" test "$shown" -eq 0
check "SIGTERM to the window: it ends by itself" test "$status" -ne 137
check "SIGTERM to the window: nothing left in TMPDIR" test -z "$(ls -A "$run/tmp")"

# A run killed outright leaves its private folder and temporary archive; the
# next run sweeps them, and leaves alone what a live run holds.
run=$work/killed
mkdir -p "$run/tmp"
TMPDIR="$run/tmp" "$quorvane" --font "$big" --output "$run/big.mtz" >/dev/null 2>&1 &
pid=$!
appears "$run" '.big.mtz.quorvane-*'
kill -KILL $pid
wait $pid 2>/dev/null
check "a killed run leaves its private folder" test -n "$(ls -A "$run/tmp")"
check "a killed run leaves its temporary archive" test -n "$(find "$run" -name '.big.mtz.quorvane-*')"
mkdir "$run/tmp/quorvane-test-keep"
check "the next run succeeds" status_is 0 env TMPDIR="$run/tmp" "$quorvane" --font "$fixtures/names.ttf" --output "$run/big.mtz"
check "the next run sweeps the private folder" test "$(ls -A "$run/tmp")" = quorvane-test-keep
check "the next run sweeps the temporary archive" no_leftovers "$run"

# Library warnings (fontconfig's about an odd locale) stay off the terminal.
check "an odd locale" status_is 0 env LANG=UTF-8 LC_ALL= LC_CTYPE= LC_MESSAGES= "$quorvane" --font "$fixtures/names.ttf" --output "$work/odd.mtz"
check "only the package line" test "$(cat "$work/out")" = "$work/odd.mtz"
check "and nothing on standard error" test ! -s "$work/err"

if [ "$(id -u)" -eq 0 ] && mkdir -p "$work/disk" && mount -t tmpfs -o size=1m tmpfs "$work/disk" 2>/dev/null; then
  echo "an older package" >"$work/disk/full.mtz"
  check "full disk" status_is 1 "$quorvane" --font "$wqy" --output "$work/disk/full.mtz"
  check "full disk keeps the older package" test "$(cat "$work/disk/full.mtz")" = "an older package"
  check "full disk leaves no temporary file" test "$(ls -A "$work/disk")" = "full.mtz"
else
  echo "skipped the full-disk checks: they need root to mount a tmpfs"
fi

echo "command line: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
