#!/usr/bin/env bash
# Builds the Debian package, lints it, installs it, runs the installed programs on the installed
# sample, removes it and checks that nothing is left. Run as root, on a machine where the package
# kivlo is not installed (CI). Installs lintian and dpkg-dev when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-deb

step_start=$SECONDS
step() {
  echo "check-package: $1 ($((SECONDS - step_start)) s so far)"
}
fail() {
  echo "check-package: FAILED: $*" >&2
  exit 1
}

if [[ $(id -u) -ne 0 ]]; then
  fail "run as root: it installs and removes the package"
fi
if dpkg-query -W -f='${db:Status-Status}' kivlo 2>/dev/null | grep -qx installed; then
  fail "the package kivlo is already installed; remove it first (dpkg -r kivlo)"
fi

missing=()
command -v lintian >/dev/null || missing+=(lintian)
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v dpkg-buildflags >/dev/null || missing+=(dpkg-dev)
command -v setpriv >/dev/null || missing+=(util-linux)
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    $(printf '%s\n' "${missing[@]}" | sort -u) >/dev/null
fi
step "tools ready"

# --- Build the package, with Debian's hardening flags, in a build directory of its own.
rm -rf "$build"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS=$(dpkg-buildflags --get CFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVLO_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
shopt -s nullglob
debs=("$build"/package/kivlo_*.deb)
((${#debs[@]} == 1)) || fail "expected one .deb in $build/package, found ${#debs[@]}"
deb=${debs[0]}
step "built $(basename "$deb")"
dpkg-deb --field "$deb"
dpkg-deb --contents "$deb"

version=$(dpkg-deb --field "$deb" Version)
changelog_version=$(sed -n '1s/^kivlo (\([^)]*\)).*/\1/p' packaging/changelog.Debian)
[[ "$version" == "$changelog_version" ]] ||
  fail "package version $version, but packaging/changelog.Debian starts with $changelog_version"

# --- lintian: no errors; warnings (and notes) are shown and counted.
lintian_status=0
lintian_out=$(lintian --fail-on error --tag-display-limit 0 --display-info "$deb" 2>&1) || lintian_status=$?
grep -v 'running with root privileges is not recommended' <<<"$lintian_out" || true
errors=$(grep -c '^E: ' <<<"$lintian_out" || true)
warnings=$(grep -c '^W: ' <<<"$lintian_out" || true)
step "lintian: $errors errors, $warnings warnings"
((errors == 0 && lintian_status == 0)) || fail "lintian reports errors (status $lintian_status)"

# --- Install, and remove again on any failure from here on.
scratch=$(mktemp -d)
installed=0
cleanup() {
  if ((installed)); then dpkg -r kivlo >/dev/null 2>&1 || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
dpkg -i "$deb" >/dev/null
installed=1
step "installed"

mapfile -t paths < <(dpkg -L kivlo)
for want in /usr/bin/dx /usr/bin/dxdb /usr/sbin/kivlo \
  /usr/share/man/man1/dx.1.gz /usr/share/man/man1/dxdb.1.gz /usr/share/man/man8/kivlo.8.gz \
  /usr/share/man/man5/kivlo.cfg.5.gz /usr/share/man/man5/kivlo-db.5.gz \
  /usr/share/doc/kivlo/copyright /usr/share/doc/kivlo/changelog.Debian.gz \
  /usr/share/doc/kivlo/examples/kivlo.cfg /usr/share/doc/kivlo/examples/dx.txt; do
  [[ -f "$want" ]] || fail "$want is not installed"
done
for path in "${paths[@]}"; do
  [[ "$path" == /. ]] && continue
  mode=$(stat -c '%a %U:%G' "$path")
  if [[ -d "$path" ]]; then
    expected="755 root:root"
  elif [[ "$path" == /usr/bin/* || "$path" == /usr/sbin/* ]]; then
    expected="755 root:root"
  else
    expected="644 root:root"
  fi
  [[ "$mode" == "$expected" ]] || fail "$path has mode $mode, expected $expected"
done
for page in dx.1 dxdb.1 kivlo.8 kivlo.cfg.5 kivlo-db.5; do
  man -w "${page%.*}" "${page##*.}" >/dev/null 2>&1 ||
    man -w "${page##*.}" "${page%.*}" >/dev/null || fail "man does not find ${page}"
done
step "files and modes checked"

# --- The installed programs on the installed sample: the sysop builds the database as root; dx
# and kivlo run as an unprivileged user, as under a BBS that does not run as root.
/usr/bin/dxdb build /usr/share/doc/kivlo/examples/dx.txt "$scratch/db" || fail "dxdb build of the installed sample"
/usr/bin/dxdb check "$scratch/db" || fail "dxdb check of the installed sample"
mkdir "$scratch/mail"
chown 65534:65534 "$scratch/mail"
chmod 755 "$scratch"
# The commented sample kivlo.cfg with its first two lines set to this database and import file;
# its notes after line 4 stay, and must be ignored.
sed -e "1c\\$scratch/db" -e "2c\\$scratch/mail/mail.in" /usr/share/doc/kivlo/examples/kivlo.cfg >"$scratch/kivlo.cfg"
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)

banner=$'DX 1.0 - DX information from the KIVLO database\r\n'
expected_dx=$'\r\n'"$banner"$'\r\nInfo on: QQ1AA\r\nExample station QQ1AA\r\nOperator: Ann\r\nQSL via bureau\r\n'
expected_dx+=$'\r\nInfo on: QQ1AA\r\nSecond record for QQ1AA: active on 40 m CW in the evenings\r\n'
expected_dx+=$'\r\n'"$banner"$'\r\nInfo on: DL5QQA\r\nNear the coast\r\nActive on 80 m SSB\r\n'
expected_dx+=$'\r\n'"$banner"$'\r\nQQ9ZZ - not found.\r\n\r\n'
printf '%s' "$expected_dx" >"$scratch/dx.expected"
status=0
(cd "$scratch" && "${nobody[@]}" /usr/bin/dx - - - - QQ1AA dl5qqa QQ9ZZ >"$scratch/dx.out") || status=$?
((status == 0)) || fail "installed dx ended with status $status"
cmp "$scratch/dx.expected" "$scratch/dx.out" || fail "installed dx wrote another report (see cmp above)"

printf 'SP KIVLO < QQ1AA\nQQ1AA DL5QQA\nve3qqk\r\nQQ9ZZ\r\n\n/EX\n' >"$scratch/request.in"
expected_mail=$'SP QQ1AA  @ QQ0BBS < KIVLO\r\nTAVRO DX Search Results\r\n'
expected_mail+=$'KIVLO 1.0 - DX information server for the F6FBB BBS\r\n \r\n'
expected_mail+=$'\r\nInfo on: QQ1AA\r\nExample station QQ1AA\r\nOperator: Ann\r\nQSL via bureau\r\n'
expected_mail+=$'\r\nInfo on: QQ1AA\r\nSecond record for QQ1AA: active on 40 m CW in the evenings\r\n'
expected_mail+=$'\r\nInfo on: DL5QQA\r\nNear the coast\r\nActive on 80 m SSB\r\n'
expected_mail+=$'\r\nInfo on: VE3QQK\r\nOntario\r\nField Day club station\r\n'
expected_mail+=$'\r\nInfo on: VE3QQK\r\nSecond record: ARRL DX contest every year\r\n'
expected_mail+=$'\r\nQQ9ZZ - not found.\r\n\r\n/EX\r\n'
printf '%s' "$expected_mail" >"$scratch/mail.expected"
status=0
out=$(cd "$scratch" && "${nobody[@]}" /usr/sbin/kivlo "$scratch/request.in") || status=$?
((status == 0)) || fail "installed kivlo ended with status $status: $out"
[[ -z "$out" ]] || fail "installed kivlo wrote to standard output: $out"
cmp "$scratch/mail.expected" "$scratch/mail/mail.in" || fail "installed kivlo wrote another reply (see cmp above)"
step "installed dx, dxdb and kivlo answer on the installed sample"

# --- Remove, and check that nothing of the package is left.
dpkg -r kivlo >/dev/null
installed=0
state=$(dpkg-query -W -f='${db:Status-Status}' kivlo 2>/dev/null || echo not-installed)
[[ "$state" == not-installed ]] || fail "after dpkg -r the package is in state $state"
for path in "${paths[@]}"; do
  [[ "$path" == /. || ! -e "$path" ]] && continue
  # A directory that stays must belong to another package as well (/usr/bin, /usr/share/man/man1).
  [[ -d "$path" ]] && dpkg-query -S "$path" >/dev/null 2>&1 && continue
  fail "$path is left after dpkg -r"
done
[[ ! -e /usr/share/doc/kivlo ]] || fail "/usr/share/doc/kivlo is left after dpkg -r"
step "removed; nothing left"
echo "check-package: OK in $((SECONDS - step_start)) s ($errors lintian errors, $warnings warnings)"
