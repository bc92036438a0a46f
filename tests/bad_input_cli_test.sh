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
    find "$folder" -type f -size -64M ! -path "$excluded" -exec sha256sum {} + 2>/dev/null | sort
    find "$folder" -type f -size +64M -printf '%s %p\n' | sort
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

# case NAME INPUT OUTPUT STATUS [TITLE|WHY [OPTION...]]
#   INPUT   a fixture's file name, wqy, directory, unreadable, unenterable
#           (in a folder one cannot enter), huge (a sparse 5 GiB file),
#           not-utf8 (names.ttf under a name that is not UTF-8), colon
#           (names.ttf as ":font.ttf" in the current folder) or missing
#   OUTPUT  older-file (an older file at the output path), missing-folder,
#           full-disk (over an older file on a full file system), full-tmp
#           (a full temporary folder), font, fifo, folder, link-to-folder,
#           dev-null, long-name (255 bytes) or not-utf8
#   TITLE   the description's title, for cases that write the package
#   WHY     a part of the reason, for cases that do not
try_case() {
  current=$1
  local input=$2 output=$3 expected=$4 title=${5-}
  shift 4
  [ $# -gt 0 ] && shift
  n=$((n + 1))
  local home=$work/$n/home tmp=$work/$n/tmp font out cwd=$work
  mkdir -p "$home" "$tmp"
  local folders=("$home") shown

  case $input in
  directory) font=$home/folder.ttf && mkdir "$font" ;;
  unreadable) # root reads through any permission; this file fails every read
    if [ "$(id -u)" -eq 0 ]; then font=/proc/self/mem
    else font=$home/font.ttf && cp "$fixtures/names.ttf" "$font" && chmod 000 "$font"; fi ;;
  unenterable)
    if [ "$(id -u)" -eq 0 ]; then
      echo "skipped: $current: root enters every folder"
      skipped=$((skipped + 1))
      return
    fi
    mkdir "$home/locked" && font=$home/locked/font.ttf && cp "$fixtures/names.ttf" "$font" && chmod 400 "$home/locked" ;;
  huge) font=$home/font.ttf && printf '\0\1\0\0' >"$font" && truncate -s 5G "$font" ;;
  not-utf8) font=$home/$'font\xff\xfe.ttf' && cp "$fixtures/names.ttf" "$font" ;;
  colon) cwd=$home && font=:font.ttf && cp "$fixtures/names.ttf" "$home/:font.ttf" ;;
  missing) font=$home/none.ttf ;;
  wqy) font=$home/font.ttf && cp "$wqy" "$font" ;;
  *) font=$home/font.ttf && cp "$fixtures/$input" "$font" ;;
  esac

  small_disk() { # mounts a 1 MiB tmpfs at $1, or says why not
    mkdir -p "$1"
    if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=1m tmpfs "$1" 2>/dev/null; then
      echo "skipped: $current: mounting a small tmpfs needs root"
      skipped=$((skipped + 1))
      return 1
    fi
    mounts+=("$1")
  }
  case $output in
  older-file) out=$home/keep.mtz && echo "an older package" >"$out" ;;
  missing-folder) out=$home/no/such/out.mtz ;;
  full-disk)
    small_disk "$work/$n/disk" || return
    out=$work/$n/disk/keep.mtz && echo "an older package" >"$out"
    folders+=("$work/$n/disk") ;;
  full-tmp)
    small_disk "$tmp" || return
    out=$home/keep.mtz && echo "an older package" >"$out" ;;
  font) out=$font ;;
  fifo) out=$home/fifo.mtz && mkfifo "$out" ;;
  folder) out=$home/folder.mtz && mkdir "$out" ;;
  link-to-folder) mkdir "$home/elsewhere" && out=$home/link.mtz && ln -s "$home/elsewhere" "$out" ;;
  dev-null)
    if [ "$(id -u)" -ne 0 ]; then
      echo "skipped: $current: only root could replace /dev/null"
      skipped=$((skipped + 1))
      return
    fi
    out=/dev/null ;;
  long-name) out=$home/$(printf 'p%.0s' $(seq 251)).mtz ;;
  not-utf8) out=$home/$'out\xff.mtz' ;;
  esac

  # On success only the package may change; on failure nothing may.
  local excluded=
  [ "$expected" -eq 0 ] && excluded=$out
  local before null_before
  before=$(state "$excluded" "${folders[@]}")
  null_before=$(stat -c '%F %t:%T' /dev/null)

  # No session: Qt then falls back to a runtime folder in TMPDIR.
  (cd "$cwd" && env -u XDG_RUNTIME_DIR TMPDIR="$tmp" "$quorvane" --font "$font" --output "$out" "$@") >"$work/out" 2>"$work/err"
  local status=$? errors=$failed
  [ "$status" -eq "$expected" ] || fail "exit $status, expected $expected: $(cat "$work/err")"
  if [ "$expected" -eq 0 ]; then
    [ "$(cat "$work/out")" = "$out" ] || fail "printed $(cat "$work/out")"
    [ ! -s "$work/err" ] || fail "said $(cat "$work/err")"
    [ "$(entries "$out")" = "description.xml fonts/ fonts/Arial.ttf preview/ preview/preview_fonts_0.jpg preview/preview_fonts_small_0.jpg" ] ||
      fail "entries $(entries "$out")"
    cmp -s <(unzip -p "$out" fonts/Arial.ttf) "$cwd/$font" 2>/dev/null || cmp -s <(unzip -p "$out" fonts/Arial.ttf) "$font" ||
      fail "the packaged font differs from $font"
    local got
    got=$(description_title "$out") || fail "description.xml is not acceptable"
    [ "$got" = "$title" ] || fail "title $(printf %q "$got"), expected $(printf %q "$title")"
  else
    grep -q '^quorvane: .' "$work/err" || fail "no reason on stderr"
    [ -z "$title" ] || grep -qF -- "$title" "$work/err" || fail "the reason does not say '$title': $(cat "$work/err")"
    grep -q '/quorvane-[A-Za-z0-9]\{6\}/' "$work/err" && fail "the reason names a staging path: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "printed $(cat "$work/out")"
  fi
  [ "$(state "$excluded" "${folders[@]}")" = "$before" ] || fail "files changed: $(diff <(echo "$before") <(state "$excluded" "${folders[@]}"))"
  [ "$(stat -c '%F %t:%T' /dev/null)" = "$null_before" ] || fail "/dev/null was replaced"
  [ -z "$(find "${folders[@]}" -name '.*quorvane-*')" ] || fail "a temporary archive remains"
  [ -z "$(ls -A "$tmp")" ] || fail "left in TMPDIR: $(ls -A "$tmp")"
  [ "$input" = unenterable ] && chmod 700 "$home/locked"
  [ "$failed" -eq "$errors" ] && passed=$((passed + 1))
}

# Files that are no font the phone reads, or none that can be read, write
# nothing, and say why.
try_case "empty file"               empty.ttf     older-file     1 "empty"
try_case "first bytes only"         truncated.ttf older-file     1 "font.ttf"
try_case "cut short"                cut_short.ttf older-file     1 "cut short"
try_case "random bytes"             random.ttf    older-file     1 "not a TrueType"
try_case "WOFF"                     names.woff    older-file     1 "WOFF"
try_case "WOFF2"                    names.woff2   older-file     1 "WOFF"
try_case "BDF"                      latin1.bdf    older-file     1 "BDF"
try_case "PCF"                      bitmap.pcf    older-file     1 "PCF"
try_case "Type 1"                   type1.pfb     older-file     1 "Type 1"
try_case "a directory"              directory     older-file     1 "folder"
try_case "unreadable file"          unreadable    older-file     1
try_case "folder one cannot enter"  unenterable   older-file     1 "Permission denied"
try_case "over 4 GiB"               huge          older-file     1 "4 GiB"
try_case "no such font"             missing       older-file     1 "no such file"
try_case "no family name"           no_family.ttf older-file     0 ""
try_case "no family name, named"    no_family.ttf older-file     0 "Given" --name Given
try_case "collection of 23 fonts"   many.ttc      older-file     0 "Face 01"
try_case "face name with controls"  odd_name.ttf  older-file     0 "Odd/NameEnd"
try_case "name XML forbids"         names.ttf     older-file     0 "TypedName!" --name $'Typed\x01Name\x0b\xef\xbf\xbe!'
try_case "font name not UTF-8"      not-utf8      older-file     0 "Quorvane Sample"
try_case "font name with a colon"   colon         older-file     0 "Quorvane Sample"
try_case "output folder missing"    names.ttf     missing-folder 1 "out.mtz"
try_case "output is a FIFO"         names.ttf     fifo           1 "named pipe"
try_case "output is a folder"       names.ttf     folder         1 "folder"
try_case "output links to a folder" names.ttf     link-to-folder 1 "folder"
try_case "output is /dev/null"      names.ttf     dev-null       1 "/dev/null"
try_case "output name of 255 bytes" names.ttf     long-name      0 "Quorvane Sample"
try_case "output name not UTF-8"    names.ttf     not-utf8       0 "Quorvane Sample"
try_case "full disk"                wqy           full-disk      1 "No space left on device"
try_case "full temporary folder"    wqy           full-tmp       1 "No space left on device"
try_case "output is the font"       names.ttf     font           1 "font.ttf"

# Sample texts that could hang a run or fill the memory end it at once.
printf 'x%.0s' $(seq 1100000) >"$work/big.txt"
mkfifo "$work/nobody-writes"
try_case "sample text /dev/zero"      names.ttf   older-file     1 "regular" --sample-text /dev/zero
try_case "sample text FIFO"           names.ttf   older-file     1 "regular" --sample-text "$work/nobody-writes"
try_case "sample text over 1 MiB"     names.ttf   older-file     1 "1 MiB" --sample-text "$work/big.txt"
head -c 1000000 "$work/big.txt" >"$work/long-line.txt"
try_case "sample text on one line"    names.ttf   older-file     0 "Quorvane Sample" --sample-text "$work/long-line.txt"

echo "bad input on the command line: $passed passed, $failed failures, $skipped skipped"
[ "$failed" -eq 0 ]
