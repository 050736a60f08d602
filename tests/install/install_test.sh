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
./opt/tvr/share/man/man1/tvrcdup.1" "install tree"
  [ -x "$WORK/stage/opt/tvr/bin/tvrcdup" ] || fail "tvrcdup not executable"
  expect_eq "$("$WORK/stage/opt/tvr/bin/tvrcdup" --version)" "tvrcdup $VERSION" "--version"
  grep -q "^\.TH TVRCDUP 1 .*\"tvrcdup $VERSION\"" "$WORK/stage/opt/tvr/share/man/man1/tvrcdup.1" ||
    fail "manual page without its title line and version"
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
./usr/share/man/man1/tvrcdup.1" ".deb contents"
  dpkg-deb -x "$deb" "$WORK/root"
  expect_eq "$("$WORK/root/usr/bin/tvrcdup" --version)" "tvrcdup $VERSION" "--version"
  expect_eq "$(stat -c %a "$WORK/root/usr/bin/tvrcdup")" 755 "binary mode"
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
  for section in SYNOPSIS OPTIONS "DRIVE MAPPING" KEYS TERMINAL FILES "EXIT STATUS" EXAMPLES; do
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
