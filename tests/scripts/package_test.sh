#!/usr/bin/env bash
# Makes the Debian package of the tests' own build with CPack (the configuration scripts/package
# uses on its release build, so ./test builds nothing twice) and checks it without installing it:
# every file a desktop and a shell need is in it, nothing lies outside /usr or under /usr/local,
# files belong to root, its Depends name the libraries the programs link, LibreOffice is only
# suggested, and the menu entry, the metadata and the manual pages pass their validators.
# Exits 77 (skipped) where dpkg-deb or dpkg-shlibdeps is missing.
#   package_test.sh BUILD_FOLDER VERSION
set -uo pipefail
build=${1:?usage: package_test.sh BUILD_FOLDER VERSION}
version=${2:?}
for tool in dpkg-deb dpkg-shlibdeps cpack; do
  if ! command -v "$tool" > /dev/null; then
    echo "$tool is not installed (scripts/install-deps --for-tests installs it): no package made"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1; then
  echo "FAIL: cpack failed:"
  cat "$work/cpack.log"
  exit 1
fi
deb="$work/out/kestrium_${version}_$(dpkg --print-architecture).deb"
if [[ ! -f "$deb" ]]; then
  echo "FAIL: no $(basename "$deb"); cpack wrote: $(ls "$work/out")"
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The paths in the package, as dpkg-deb lists them ("./usr/bin/kestrium"), and their owners.
listing=$(dpkg-deb --fsys-tarfile "$deb" | tar -tvf -)
paths=$(dpkg-deb --fsys-tarfile "$deb" | tar -tf - | sed 's|/$||')
expected=(
  ./usr/bin/kestrium
  ./usr/bin/kestrium-count
  "./usr/share/kestrium/Samples/Product Reviews.xlsx"
  "./usr/share/kestrium/Samples/Survey Answers.xls"
  "./usr/share/kestrium/Samples/Support Tickets.ods"
  ./usr/share/kestrium/HAND-M.CUR
  ./usr/share/kestrium/drag.ico
  ./usr/share/kestrium/kestrium.png
  ./usr/share/applications/kestrium.desktop
  ./usr/share/metainfo/com.ternwick.kestrium.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/kestrium.svg
  ./usr/share/man/man1/kestrium.1.gz
  ./usr/share/man/man1/kestrium-count.1.gz
  ./usr/share/bash-completion/completions/kestrium-count
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/kestrium.png")
done
for path in "${expected[@]}"; do
  grep -qxF -- "$path" <<< "$paths" || fail "$path is not in the package"
done
while IFS= read -r path; do
  [[ $path == . || $path == ./usr || $path == ./usr/* ]] || fail "$path lies outside /usr"
  [[ $path != ./usr/local && $path != ./usr/local/* ]] || fail "$path lies under /usr/local"
done <<< "$paths"
others=$(awk '$2 != "root/root"' <<< "$listing")
[[ -z "$others" ]] || fail "files not owned by root: $others"

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == kestrium && $(field Version) == "$version" ]] ||
  fail "package $(field Package) version $(field Version), expected kestrium $version"
depends=$(field Depends)
# Read off the programs: the C and C++ runtimes, Qt's widgets and charts, and the readers'
# libraries (Debian 12 names; the version in a name is the library's ABI).
for library in libc6 'libstdc\+\+6' libqt6widgets6 libqt6charts6 libxml2 'libzip[0-9]+' \
  'libgsf-1-[0-9]+' 'libicu[0-9]+' 'libpcre2-8-[0-9]+'; do
  grep -qE "(^|, )${library}( |,|$)" <<< "$depends" || fail "Depends lacks $library: $depends"
done
grep -q libreoffice <<< "$depends" && fail "LibreOffice is a dependency, not a suggestion: $depends"
[[ $(field Suggests) == "libreoffice-calc-nogui | libreoffice-calc" ]] ||
  fail "Suggests: $(field Suggests)"
# Installing and removing run nothing of the package's own.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tf - | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[[ $control == "control md5sums " ]] || fail "control files other than control and md5sums: $control"

# The files as installed, checked by the tools that read them.
mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
if command -v desktop-file-validate > /dev/null; then
  out=$(desktop-file-validate "$work/root/usr/share/applications/kestrium.desktop" 2>&1) ||
    fail "desktop-file-validate: $out"
  [[ -z "$out" ]] || fail "desktop-file-validate: $out"
else
  echo "desktop-file-validate is not installed: the menu entry was not validated"
fi
if command -v appstreamcli > /dev/null; then
  out=$(appstreamcli validate --no-net "$work/root/usr/share/metainfo/com.ternwick.kestrium.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $out"
else
  echo "appstreamcli is not installed: the metadata was not validated"
fi
if command -v man > /dev/null; then
  for page in "$work"/root/usr/share/man/man1/*.1.gz; do
    out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
    [[ -z "$out" ]] || fail "$(basename "$page"): $out"
  done
fi
if ((failures)); then
  echo "$failures package check(s) failed; the package's files:"
  echo "$paths"
  echo "Depends: $depends"
  exit 1
fi
echo "package: $(basename "$deb") holds the programs, data, menu entry, icons, metadata, manual"
echo "pages and completion; Depends: $depends"
