#!/usr/bin/env bash
# What a packager gets: `cmake --install` with a prefix below DESTDIR, and the .deb of
# `cpack -G DEB`; each tree is listed whole and its program run.
#
# usage: install_test.sh CASE BUILD_DIR VERSION
set -euo pipefail
CASE=$1
BUILD=$2
VERSION=$3
SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tvr-install.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

expect_eq() {
  [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"
}

# tree DIR: the files and links under DIR, one path a line, relative and sorted.
tree() { (cd "$1" && find . -not -type d | sort); }

case_install_tree() {
  DESTDIR=$WORK/stage cmake --install "$BUILD" --prefix /opt/tvr >"$WORK/log" ||
    fail "cmake --install: $(cat "$WORK/log")"
  expect_eq "$(tree "$WORK/stage")" "./opt/tvr/bin/tvrcdup
./opt/tvr/share/bash-completion/completions/tvrcdup
./opt/tvr/share/doc/tvrcdup/README.md
./opt/tvr/share/doc/tvrcdup/changelog.gz
./opt/tvr/share/doc/tvrcdup/copyright
./opt/tvr/share/man/man1/tvrcdup.1.gz" "install tree"
  [ -x "$WORK/stage/opt/tvr/bin/tvrcdup" ] || fail "tvrcdup not executable"
  expect_eq "$("$WORK/stage/opt/tvr/bin/tvrcdup" --version)" "tvrcdup $VERSION" "--version"
  gzip -dc "$WORK/stage/opt/tvr/share/man/man1/tvrcdup.1.gz" |
    grep -q "^\.TH TVRCDUP 1 .*\"tvrcdup $VERSION\"" ||
    fail "manual page without its title line and version"
  gzip -dc "$WORK/stage/opt/tvr/share/doc/tvrcdup/changelog.gz" | head -1 |
    grep -qx "tvrcdup ($VERSION) unstable; urgency=medium" || fail "changelog without this version"
}

case_deb_package() {
  command -v dpkg-deb >/dev/null || { echo "skipped: no dpkg-deb" && exit 77; }
  cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/log" ||
    fail "cpack: $(cat "$WORK/log")"
  local debs=("$WORK/out"/*.deb)
  expect_eq "${#debs[@]}" 1 ".deb files"
  local deb=${debs[0]}
  expect_eq "$(dpkg-deb -f "$deb" Package)" tvrcdup "Package"
  expect_eq "$(dpkg-deb -f "$deb" Version)" "$VERSION" "Version"
  dpkg-deb -f "$deb" Depends | grep -q "libncursesw6\|libtinfo6" ||
    fail "Depends lacks ncurses: $(dpkg-deb -f "$deb" Depends)"
  expect_eq "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)" "./usr/bin/tvrcdup
./usr/share/bash-completion/completions/tvrcdup
./usr/share/doc/tvrcdup/README.md
./usr/share/doc/tvrcdup/changelog.gz
./usr/share/doc/tvrcdup/copyright
./usr/share/man/man1/tvrcdup.1.gz" ".deb contents"
  local maintainer
  maintainer=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_MAINTAINER "\(.*\)")$/\1/p' "$BUILD/CPackConfig.cmake")
  [ -n "$maintainer" ] || fail "no maintainer in CPackConfig.cmake"
  expect_eq "$(dpkg-deb -f "$deb" Maintainer)" "$maintainer" "Maintainer, as configured"
  [[ $(dpkg-deb -f "$deb" Description | awk 'length > 80') == "" ]] ||
    fail "description lines over 80 columns"
  dpkg-deb -x "$deb" "$WORK/root"
  expect_eq "$("$WORK/root/usr/bin/tvrcdup" --version)" "tvrcdup $VERSION" "--version"
  expect_eq "$(stat -c %a "$WORK/root/usr/bin/tvrcdup")" 755 "binary mode"
}

# lintian finds no error and no warning in the .deb (its informational tags are printed for
# the log). A build configured with no maintainer gets one here, said in the log: the check
# is of everything else.
case_lintian() {
  command -v dpkg-deb >/dev/null || { echo "skipped: no dpkg-deb" && exit 77; }
  command -v lintian >/dev/null || { echo "skipped: no lintian" && exit 77; }
  local maintainer=()
  if grep -q '^set(CPACK_DEBIAN_PACKAGE_MAINTAINER ".*@localhost>")$' "$BUILD/CPackConfig.cmake"; then
    echo "note: no maintainer configured; packaging with a test one"
    maintainer=(-D "CPACK_DEBIAN_PACKAGE_MAINTAINER=Package Test <package-test@tvrcdup.org>")
  fi
  cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" "${maintainer[@]}" \
    >"$WORK/log" || fail "cpack: $(cat "$WORK/log")"
  local out status=0
  out=$(lintian --tag-display-limit 0 -I "$WORK"/out/*.deb 2>&1) || status=$?
  echo "$out"
  grep -E '^[EW]: ' <<<"$out" && fail "lintian found errors or warnings"
  expect_eq "$status" 0 "lintian's exit status"
}

# The completion, sourced in bash: the commands, their options, the families, the formats, the
# drive letters of the line's --drive options and the paths --drive maps.
case_completion() {
  mkdir -p "$WORK/discs/walnut.d" && touch "$WORK/discs/walnut.iso"
  local got
  got=$(SRC=$SRC WORK=$WORK bash --norc --noprofile -c '
    source "$SRC/packaging/bash-completion/tvrcdup"
    [[ $(complete -p tvrcdup) == "complete -F _tvrcdup tvrcdup" ]] || echo "not registered"
    # comp LINE: the candidates for LINE with the cursor at its end, its words split as bash
    # splits them (at blanks, with each "=" and ":" a word of its own).
    comp() {
      COMP_LINE=$1
      COMP_POINT=${#1}
      local spaced=${1//=/ = }
      spaced=${spaced//:/ : }
      read -ra COMP_WORDS <<<"$spaced"
      [[ $1 == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      _tvrcdup
      echo "$1|$( ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " ")"
    }
    comp "tvrcdup "
    comp "tvrcdup pr"
    comp "tvrcdup import --f"
    comp "tvrcdup --drive C=/ preview --family "
    comp "tvrcdup import --format j"
    comp "tvrcdup undo -"
    comp "tvrcdup import --drive e=/x --drive=F:=/y --cd "
    comp "tvrcdup --drive d"
    comp "tvrcdup --drive D=$WORK/discs/wal"
    comp "tvrcdup --drive=D=$WORK/discs/walnut."
  ')
  expect_eq "$got" "tvrcdup |import preview undo
tvrcdup pr|preview
tvrcdup import --f|--family --format
tvrcdup --drive C=/ preview --family |nightowl walnut
tvrcdup import --format j|json
tvrcdup undo -|--drive --help --quiet -h
tvrcdup import --drive e=/x --drive=F:=/y --cd |E: F:
tvrcdup --drive d|D=
tvrcdup --drive D=$WORK/discs/wal|$WORK/discs/walnut.d/ $WORK/discs/walnut.iso
tvrcdup --drive=D=$WORK/discs/walnut.|$WORK/discs/walnut.d/ $WORK/discs/walnut.iso" "completions"
}

# The manual page renders without a warning and names every option that --help names.
case_man_page() {
  command -v groff >/dev/null || { echo "skipped: no groff" && exit 77; }
  local page=$BUILD/doc/tvrcdup.1
  groff -man -Tutf8 -ww -z "$page" 2>"$WORK/warnings" || fail "groff failed"
  [ ! -s "$WORK/warnings" ] || fail "groff: $(cat "$WORK/warnings")"
  local text option
  text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
  for option in $("$BUILD/src/startup/tvrcdup" --help | grep -oE -- '(^| )--?[a-zA-Z]+' | sort -u); do
    grep -qF -- "$option" <<<"$text" || fail "the manual page does not name $option"
  done
  local section
  for section in SYNOPSIS OPTIONS "DRIVE MAPPING" KEYS COMMANDS TERMINAL FILES "EXIT STATUS" \
    "JSON OUTPUT" ENVIRONMENT EXAMPLES; do
    grep -q "^$section" <<<"$text" || fail "no section $section"
  done
}

# Added to a parent project with add_subdirectory, ours keeps its warnings (and -Werror when
# asked for) to its own targets, even from a parent target that links one of our libraries,
# and builds no tests unless asked.
case_as_subproject() {
  mkdir "$WORK/parent"
  cat >"$WORK/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(parent LANGUAGES CXX)
add_subdirectory("$SRC" tvrcdup)
add_executable(parent_tool main.cc)
target_link_libraries(parent_tool PRIVATE tvr_platform)
CMAKE
  echo 'int main() { return 0; }' >"$WORK/parent/main.cc"
  cmake -S "$WORK/parent" -B "$WORK/build" -G Ninja -DTVR_WERROR=ON \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$WORK/log" 2>&1 || fail "configure: $(cat "$WORK/log")"
  local commands=$WORK/build/compile_commands.json
  local parent ours
  parent=$(grep -F '"command"' "$commands" | grep -F "parent/main.cc" || true)
  ours=$(grep -F '"command"' "$commands" | grep -F "src/startup/program.cc" || true)
  [ -n "$parent" ] && [ -n "$ours" ] || fail "compile commands missing: $(cat "$commands")"
  grep -qE -- '-W(all|error|extra|pedantic)' <<<"$parent" && fail "the parent's target got our flags: $parent"
  grep -qF -- "-Werror" <<<"$ours" || fail "our target lost -Werror: $ours"
  grep -qF "ui_test" "$WORK/build/build.ninja" && fail "tests built in a parent project"
  return 0
}

"case_$CASE"
echo "ok: $CASE"
