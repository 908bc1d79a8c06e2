#!/usr/bin/env bash
# Runs scripts/install-deps against stand-ins for dpkg-query, apt-get, id and sudo on PATH and
# checks what it asks apt-get to install on machines with and without LibreOffice. Nothing is
# installed for real.
#   install_deps_test.sh PATH/TO/scripts/install-deps
set -uo pipefail
script=${1:?usage: install_deps_test.sh PATH/TO/scripts/install-deps}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# Every package counts as installed but those named in FAKE_MISSING.
cat > "$work/bin/dpkg-query" <<'STANDIN'
#!/usr/bin/env bash
package=${!#}
for p in $FAKE_MISSING; do
  if [[ $p == "$package" ]]; then
    echo "dpkg-query: no packages found matching $package" >&2
    exit 1
  fi
done
printf 'install ok installed'
STANDIN

# Records each call. A package named in FAKE_CONFLICTS cannot go in without removing
# libreoffice-core: a simulation shows the removal, an install with --no-remove fails as apt-get does.
cat > "$work/bin/apt-get" <<'STANDIN'
#!/usr/bin/env bash
echo "$*" >> "$FAKE_LOG"
[[ $1 == install ]] || exit 0
conflict=0
for a in "$@"; do
  for c in $FAKE_CONFLICTS; do [[ $a == "$c" ]] && conflict=1; done
done
((conflict)) || exit 0
if [[ " $* " == *" -s "* ]]; then
  echo "Remv libreoffice-core [4:7.4.7-1+deb12u5]"
  echo "Inst $c (4:7.4.7-1+deb12u5 Debian:12.9/stable [amd64])"
  exit 0
fi
echo "E: Packages need to be removed but remove is disabled." >&2
exit 100
STANDIN

cat > "$work/bin/id" <<'STANDIN'
#!/usr/bin/env bash
echo 1000
STANDIN

cat > "$work/bin/sudo" <<'STANDIN'
#!/usr/bin/env bash
echo "sudo" >> "$FAKE_LOG"
exec "$@"
STANDIN
chmod +x "$work/bin/"*

failures=0
fail() {
  echo "FAIL: $case_name: $*"
  failures=$((failures + 1))
}

# The line of the real install in the log ("" when apt-get was not asked to install anything).
install_line() { grep -E '^install ' "$work/log" | grep -v -- ' -s ' || true; }

# run_case NAME ARGS MISSING [CONFLICTS]: runs the script; sets status, install and err.
run_case() {
  case_name=$1
  : > "$work/log"
  FAKE_LOG="$work/log" FAKE_MISSING=$3 FAKE_CONFLICTS=${4:-} PATH="$work/bin:$PATH" \
    bash "$script" ${2:+"$2"} > /dev/null 2> "$work/err"
  status=$?
  install=$(install_line)
  err=$(cat "$work/err")
}

all_libreoffice="libreoffice-core libreoffice-core-nogui libreoffice-calc libreoffice-calc-nogui"

# Which LibreOffice the tests ask for, by what the machine has. Columns: case, arguments, missing
# packages, whether libreoffice-calc-nogui is asked for.
while IFS='|' read -r name args missing wants; do
  run_case "$name" "$args" "$missing"
  [[ $status -eq 0 ]] || fail "exit status $status: $err"
  [[ -n "$install" ]] || { fail "apt-get install was not run"; continue; }
  [[ " $install " == *" --no-remove "* ]] || fail "install without --no-remove: $install"
  [[ " $install " == *" hyperfine "* || " $install " == *" cmake "* ]] || fail "the missing package was not asked for: $install"
  if [[ $wants == yes ]]; then
    [[ " $install " == *" libreoffice-calc-nogui "* ]] || fail "libreoffice-calc-nogui not asked for: $install"
  elif [[ $install == *libreoffice* ]]; then
    fail "asked for LibreOffice: $install"
  fi
done <<TABLE
tests, desktop LibreOffice installed|--for-tests|libreoffice-core-nogui libreoffice-calc-nogui hyperfine|no
tests, LibreOffice without its desktop part installed|--for-tests|libreoffice-core libreoffice-calc libreoffice-calc-nogui hyperfine|no
tests, no LibreOffice at all|--for-tests|$all_libreoffice hyperfine|yes
run, no LibreOffice at all|| $all_libreoffice cmake|no
run, desktop LibreOffice installed||libreoffice-core-nogui libreoffice-calc-nogui cmake|no
TABLE

# Making the package needs dpkg-shlibdeps (dpkg-dev) and no test tool; the tests, which make the
# package and check it, need that and the checkers of its menu entry, metadata and manual pages.
run_case "package" "--for-package" "dpkg-dev hyperfine desktop-file-utils $all_libreoffice"
[[ " $install " == *" dpkg-dev "* ]] || fail "dpkg-dev not asked for: $install"
[[ " $install " != *" hyperfine "* && " $install " != *" desktop-file-utils "* && $install != *libreoffice* ]] ||
  fail "asked for what only the tests need: $install"
run_case "tests, package tools missing" "--for-tests" "dpkg-dev desktop-file-utils appstream man-db"
for p in dpkg-dev desktop-file-utils appstream man-db; do
  [[ " $install " == *" $p "* ]] || fail "$p not asked for: $install"
done

# With everything present, apt-get is not run at all (not even to update).
run_case "everything present" "--for-tests" ""
[[ $status -eq 0 && ! -s "$work/log" ]] || fail "status $status, apt-get called: $(cat "$work/log")"

# As a user who is not root, apt-get runs through sudo.
run_case "not root" "" "cmake"
grep -qx sudo "$work/log" || fail "apt-get was not run through sudo"

# A package that would remove one the user has stops the script with apt-get's exit status and a
# line naming the package and what it conflicts with.
run_case "conflict" "--for-tests" "$all_libreoffice" "libreoffice-calc-nogui"
[[ $status -eq 100 ]] || fail "exit status $status, expected apt-get's 100"
[[ $err == *"libreoffice-calc-nogui was not installed: it conflicts with libreoffice-core"* ]] ||
  fail "no line naming the package and the conflict: $err"

# An unknown option is refused before anything is installed.
run_case "unknown option" "--everything" "cmake"
[[ $status -eq 2 && ! -s "$work/log" ]] || fail "status $status, apt-get called: $(cat "$work/log")"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install-deps: all cases passed"
