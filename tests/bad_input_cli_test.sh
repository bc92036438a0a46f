#!/usr/bin/env bash
# Bad input on the command line: every case ends in the right exit status
# with a reason, and nothing of the user's is lost or left behind, beside the
# package or in the temporary folder.
# Usage: bad_input_cli_test.sh QUORVANE FIXTURE_DIR WQY_MICROHEI
set -u
quorvane=$1 fixtures=$2 wqy=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-bad-XXXXXX")
mounts=()
cleanup() {
  local m
  for m in "${mounts[@]}"; do umount -l "$m"; done
  rm -rf "$work"
}
trap cleanup EXIT
python=/usr/bin/python3
[ -x "$python" ] || python=python3
passed=0 failed=0 skipped=0 n=0

fail() { failed=$((failed + 1)); echo "FAILED: $current: $*" >&2; }

# Every path below the folders but the excluded one, with its type and content.
state() { # EXCLUDED FOLDER...
  local excluded=$1 folder; shift
  for folder; do
    find "$folder" -mindepth 1 ! -path "$excluded" -printf '%y %p\n' | sort
    find "$folder" -type f ! -path "$excluded" -exec sha256sum {} + 2>/dev/null | sort
  done
}

# Prints the description's title; fails when the document is not
# well-formed or holds characters it must not.
description_title() {
  "$python" -c '
import sys, zipfile, xml.dom.minidom
data = zipfile.ZipFile(sys.argv[1]).read("description.xml")
text = data.decode("utf-8")
bad = [c for c in text if (ord(c) < 0x20 and c not in "\r\n") or c in "\ufffe\uffff"]
if bad:
    sys.exit("forbidden characters: %r" % bad)
title = xml.dom.minidom.parseString(data).getElementsByTagName("title")[0]
print("".join(node.data for node in title.childNodes))' "$1"
}

entries() { "$python" -c 'import sys, zipfile; print(" ".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$1"; }

# case NAME INPUT OUTPUT STATUS [TITLE [OPTION...]]
#   INPUT   a fixture's file name, wqy, directory, unreadable or missing
#   OUTPUT  older-file (an older file at the output path), missing-folder,
#           full-disk (over an older file on a full file system) or font
#   TITLE   the description's title, for cases that write the package
try_case() {
  current=$1
  local input=$2 output=$3 expected=$4 title=${5-}
  shift 4
  [ $# -gt 0 ] && shift
  n=$((n + 1))
  local home=$work/$n/home tmp=$work/$n/tmp font out
  mkdir -p "$home" "$tmp"
  local folders=("$home")

  case $input in
  directory) font=$home/folder.ttf && mkdir "$font" ;;
  unreadable) # root reads through any permission; this file fails every read
    if [ "$(id -u)" -eq 0 ]; then font=/proc/self/mem
    else font=$home/font.ttf && cp "$fixtures/names.ttf" "$font" && chmod 000 "$font"; fi ;;
  missing) font=$home/none.ttf ;;
  wqy) font=$home/font.ttf && cp "$wqy" "$font" ;;
  *) font=$home/font.ttf && cp "$fixtures/$input" "$font" ;;
  esac

  case $output in
  older-file) out=$home/keep.mtz && echo "an older package" >"$out" ;;
  missing-folder) out=$home/no/such/out.mtz ;;
  full-disk)
    local disk=$work/$n/disk
    mkdir -p "$disk"
    if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=1m tmpfs "$disk" 2>/dev/null; then
      echo "skipped: $current: mounting a small tmpfs needs root"
      skipped=$((skipped + 1))
      return
    fi
    mounts+=("$disk")
    out=$disk/keep.mtz && echo "an older package" >"$out"
    folders+=("$disk") ;;
  font) out=$font ;;
  esac

  # On success only the package may change; on failure nothing may.
  local excluded=
  [ "$expected" -eq 0 ] && excluded=$out
  local before
  before=$(state "$excluded" "${folders[@]}")

  # No session: Qt then falls back to a runtime folder in TMPDIR.
  env -u XDG_RUNTIME_DIR TMPDIR="$tmp" "$quorvane" --font "$font" --output "$out" "$@" >"$work/out" 2>"$work/err"
  local status=$? errors=$failed
  [ "$status" -eq "$expected" ] || fail "exit $status, expected $expected: $(cat "$work/err")"
  if [ "$expected" -eq 0 ]; then
    [ "$(cat "$work/out")" = "$out" ] || fail "printed $(cat "$work/out")"
    [ "$(entries "$out")" = "description.xml fonts/ fonts/Arial.ttf preview/ preview/preview_fonts_0.jpg preview/preview_fonts_small_0.jpg" ] ||
      fail "entries $(entries "$out")"
    cmp -s <(unzip -p "$out" fonts/Arial.ttf) "$font" || fail "the packaged font differs from $font"
    local got
    got=$(description_title "$out") || fail "description.xml is not acceptable"
    [ "$got" = "$title" ] || fail "title $(printf %q "$got"), expected $(printf %q "$title")"
  else
    grep -q '^quorvane: .' "$work/err" || fail "no reason on stderr"
    [ ! -s "$work/out" ] || fail "printed $(cat "$work/out")"
  fi
  [ "$(state "$excluded" "${folders[@]}")" = "$before" ] || fail "files changed: $(diff <(echo "$before") <(state "$excluded" "${folders[@]}"))"
  [ -z "$(find "${folders[@]}" -name '.*quorvane-*')" ] || fail "a temporary archive remains"
  [ -z "$(ls -A "$tmp")" ] || fail "left in TMPDIR: $(ls -A "$tmp")"
  [ "$failed" -eq "$errors" ] && passed=$((passed + 1))
}

# Cases that are no font at all, or none that can be read, write nothing.
try_case "empty file"               empty.ttf     older-file     1
try_case "truncated font"           truncated.ttf older-file     1
try_case "random bytes"             random.ttf    older-file     1
try_case "a directory"              directory     older-file     1
try_case "unreadable file"          unreadable    older-file     1
try_case "no such font"             missing       older-file     1
try_case "collection of 23 fonts"   many.ttc      older-file     0 "Face 01"
try_case "face name with controls"  odd_name.ttf  older-file     0 "Odd/NameEnd"
try_case "name XML forbids"         names.ttf     older-file     0 "TypedName!" --name $'Typed\x01Name\x0b\xef\xbf\xbe!'
try_case "output folder missing"    names.ttf     missing-folder 1
try_case "full disk"                wqy           full-disk      1
try_case "output is the font"       names.ttf     font           1

echo "bad input on the command line: $passed passed, $failed failures, $skipped skipped"
[ "$failed" -eq 0 ]
