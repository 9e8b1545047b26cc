#!/usr/bin/env bash
# Builds the Debian package, lints it, checks that no other package of the archive ships any of
# its files, installs it, runs the installed programs on the installed sample (kivlo-dx also
# with no environment at all, finding the installed /etc/ax25/fbb/kivlo.cfg), removes it (no
# link left in the BBS's sdir, kivlo.cfg and the database kept) and purges it (kivlo.cfg gone,
# the database kept), and checks that nothing else is left and fbb's files are untouched. Then
# runs scripts/check-readme.sh. Run as root, on a machine where the package kivlo is not
# installed (CI). Installs lintian, dpkg-dev and apt-file when they are missing.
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
config=/etc/ax25/fbb/kivlo.cfg
database_parent=/var/lib/kivlo
multiarch=$(gcc -print-multiarch 2>/dev/null || dpkg-architecture -qDEB_HOST_MULTIARCH)
sdir=/usr/lib/$multiarch/fbb/server
for path in "$config" "$database_parent" "$sdir/kivlo"; do
  [[ ! -e "$path" && ! -L "$path" ]] || fail "$path exists already; this check installs its own"
done

missing=()
command -v lintian >/dev/null || missing+=(lintian)
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v dpkg-buildflags >/dev/null || missing+=(dpkg-dev)
command -v setpriv >/dev/null || missing+=(util-linux)
command -v apt-file >/dev/null || missing+=(apt-file)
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

# --- No file of the package is shipped by another package of the archive (its contents index).
apt-file update >/dev/null 2>&1 || fail "apt-file update failed"
mapfile -t files < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$')
((${#files[@]} > 0)) || fail "no files in $deb"
# One search for all of them; apt-file matches "^/" only at the start of the pattern. /usr/bin/dx
# (Debian's package dx) goes along as a probe: its hit shows that the index answers.
probe=/usr/bin/dx
pattern="^/($(printf '%s\n' "${files[@]#/}" "${probe#/}" | sed 's/[].[^$*+?(){}|\\]/\\&/g' | paste -sd'|'))\$"
hits=$(apt-file search --regexp "$pattern" 2>/dev/null || true)
grep -q ": $probe\$" <<<"$hits" || fail "the archive's contents index does not answer (no package ships $probe?)"
clashes=$(grep -v ": $probe\$" <<<"$hits" | grep -v '^kivlo: ' || true)
[[ -z "$clashes" ]] || fail "files of the package are also shipped by other packages:"$'\n'"$clashes"
step "none of the ${#files[@]} files is shipped by another package of the archive"

# --- Install, and purge again on any failure from here on.
scratch=$(mktemp -d)
installed=0
fbb_files() {  # fbb's files and their checksums, to show that they are left as they were
  if dpkg-query -W fbb >/dev/null 2>&1; then
    dpkg -L fbb | while read -r path; do [[ -f "$path" ]] && md5sum "$path"; done
    ls -A "$sdir" /etc/ax25/fbb 2>/dev/null | grep -vx 'kivlo\|kivlo.cfg' || true
  fi
}
fbb_before=$(fbb_files)
cleanup() {
  if ((installed)); then dpkg --purge kivlo >/dev/null 2>&1 || true; fi
  rm -rf "$scratch" "$database_parent"
}
trap cleanup EXIT
dpkg -i "$deb" >/dev/null
installed=1
step "installed"

mapfile -t paths < <(dpkg -L kivlo)
for want in /usr/bin/kivlo-dx /usr/bin/dxdb /usr/sbin/kivlo "$config" \
  /usr/share/man/man1/kivlo-dx.1.gz /usr/share/man/man1/dxdb.1.gz /usr/share/man/man8/kivlo.8.gz \
  /usr/share/man/man5/kivlo.cfg.5.gz /usr/share/man/man5/kivlo-db.5.gz \
  /usr/share/doc/kivlo/copyright /usr/share/doc/kivlo/changelog.Debian.gz \
  /usr/share/doc/kivlo/examples/dx.txt; do
  [[ -f "$want" ]] || fail "$want is not installed"
done
[[ -d "$database_parent" ]] || fail "$database_parent is not made"
[[ -L "$sdir/kivlo" && "$(readlink -f "$sdir/kivlo")" == /usr/sbin/kivlo ]] ||
  fail "$sdir/kivlo is not a link to /usr/sbin/kivlo"
dpkg-query -W -f='${Conffiles}\n' kivlo | grep -q "^ $config " || fail "$config is not a conffile"
for path in "${paths[@]}"; do
  [[ "$path" == /. ]] && continue
  [[ -L "$path" ]] && continue  # the link's target is checked above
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
for page in kivlo-dx.1 dxdb.1 kivlo.8 kivlo.cfg.5 kivlo-db.5; do
  man -w "${page%.*}" "${page##*.}" >/dev/null 2>&1 ||
    man -w "${page##*.}" "${page%.*}" >/dev/null || fail "man does not find ${page}"
done
step "files and modes checked"

# --- The installed programs on the installed sample: the sysop builds the database as root;
# kivlo-dx and kivlo run as an unprivileged user, as under a BBS that does not run as root.
# Drive C is an empty directory here, so that the installed kivlo.cfg is passed over and the
# one in the current directory is used.
/usr/bin/dxdb build /usr/share/doc/kivlo/examples/dx.txt "$scratch/db" || fail "dxdb build of the installed sample"
/usr/bin/dxdb check "$scratch/db" || fail "dxdb check of the installed sample"
mkdir "$scratch/mail" "$scratch/drive-c"
chown 65534:65534 "$scratch/mail"
chmod 755 "$scratch"
# The installed commented kivlo.cfg with its first two lines set to this database and import
# file; its notes after line 4 stay, and must be ignored.
sed -e "1c\\$scratch/db" -e "2c\\$scratch/mail/mail.in" "$config" >"$scratch/kivlo.cfg"
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
export KIVLO_DRIVE_C=$scratch/drive-c

banner=$'DX 1.0 - DX information from the KIVLO database\r\n'
expected_dx=$'\r\n'"$banner"$'\r\nInfo on: QQ1AA\r\nExample station QQ1AA\r\nOperator: Ann\r\nQSL via bureau\r\n'
expected_dx+=$'\r\nInfo on: QQ1AA\r\nSecond record for QQ1AA: active on 40 m CW in the evenings\r\n'
expected_dx+=$'\r\n'"$banner"$'\r\nInfo on: DL5QQA\r\nNear the coast\r\nActive on 80 m SSB\r\n'
expected_dx+=$'\r\n'"$banner"$'\r\nQQ9ZZ - not found.\r\n\r\n'
printf '%s' "$expected_dx" >"$scratch/dx.expected"
status=0
(cd "$scratch" && "${nobody[@]}" /usr/bin/kivlo-dx - - - - QQ1AA dl5qqa QQ9ZZ >"$scratch/dx.out") || status=$?
((status == 0)) || fail "installed kivlo-dx ended with status $status"
cmp "$scratch/dx.expected" "$scratch/dx.out" || fail "installed kivlo-dx wrote another report (see cmp above)"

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
unset KIVLO_DRIVE_C
step "installed kivlo-dx, dxdb and kivlo answer on the installed sample"

# --- As the README has the sysop do it: the database in /var/lib/kivlo/db, and kivlo-dx, run
# with no environment at all from a directory without kivlo.cfg, finds the installed kivlo.cfg.
/usr/bin/dxdb build /usr/share/doc/kivlo/examples/dx.txt "$database_parent/db" ||
  fail "dxdb build /usr/share/doc/kivlo/examples/dx.txt $database_parent/db"
status=0
(cd / && env -i "${nobody[@]}" /usr/bin/kivlo-dx - - - - QQ1AA dl5qqa QQ9ZZ >"$scratch/dx.bare") || status=$?
((status == 0)) || fail "kivlo-dx with no environment ended with status $status: $(cat "$scratch/dx.bare")"
cmp "$scratch/dx.expected" "$scratch/dx.bare" || fail "kivlo-dx with no environment wrote another report"
# The link in the BBS's sdir starts kivlo there (without an argument: its usage text, status 1).
status=0
(cd "$sdir" && env -i ./kivlo >/dev/null) || status=$?
((status == 1)) || fail "$sdir/kivlo without an argument ended with status $status, not 1"
step "kivlo-dx finds $config with no environment; $sdir/kivlo starts kivlo"

# --- Remove: nothing of the package is left but its conffile, no link dangles in the BBS's sdir,
# and the database stays.
dpkg -r kivlo >/dev/null 2>&1
state=$(dpkg-query -W -f='${db:Status-Status}' kivlo 2>/dev/null || echo not-installed)
[[ "$state" == config-files ]] || fail "after dpkg -r the package is in state $state"
[[ ! -e "$sdir/kivlo" && ! -L "$sdir/kivlo" ]] || fail "$sdir/kivlo is left after dpkg -r"
if [[ -d "$sdir" ]]; then
  dangling=$(find "$sdir" -xtype l)
  [[ -z "$dangling" ]] || fail "dangling links in $sdir after dpkg -r: $dangling"
fi
[[ -f "$config" ]] || fail "dpkg -r removed the conffile $config"
[[ -f "$database_parent/db/dx.dat" ]] || fail "dpkg -r removed the database"
for path in "${paths[@]}"; do
  [[ "$path" == /. || "$path" == "$config" || "$path" == "$database_parent" ]] && continue
  [[ "$config" == "$path"/* || "$database_parent" == "$path"/* ]] && continue  # they hold what stays
  [[ -e "$path" || -L "$path" ]] || continue
  # A directory that stays must belong to another package as well (/usr/bin, /usr/share/man/man1).
  [[ -d "$path" ]] && dpkg-query -S "$path" >/dev/null 2>&1 && continue
  fail "$path is left after dpkg -r"
done
[[ ! -e /usr/share/doc/kivlo ]] || fail "/usr/share/doc/kivlo is left after dpkg -r"
step "removed; the conffile and the database stay, nothing else"

# --- Purge: the conffile goes, the database stays.
dpkg --purge kivlo >/dev/null 2>&1
installed=0
state=$(dpkg-query -W -f='${db:Status-Status}' kivlo 2>/dev/null || echo not-installed)
[[ "$state" == not-installed ]] || fail "after dpkg --purge the package is in state $state"
[[ ! -e "$config" ]] || fail "$config is left after dpkg --purge"
[[ -f "$database_parent/db/dx.dat" ]] || fail "dpkg --purge removed the database"
rm -rf "$database_parent"
[[ "$(fbb_files)" == "$fbb_before" ]] || fail "fbb's files changed"
step "purged; the conffile is gone, the database stayed; fbb's files are as they were"

bash scripts/check-readme.sh || fail "scripts/check-readme.sh"
step "the README's first two commands pass from a directory of mode 0700"
echo "check-package: OK in $((SECONDS - step_start)) s ($errors lintian errors, $warnings warnings)"
