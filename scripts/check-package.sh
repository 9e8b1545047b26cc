#!/usr/bin/env bash
# The whole check of the Debian package (debian/), run as root on a machine where the package
# kivlo is not installed (CI):
#
#  1. the README's "Installing" build command, as it stands, in a copy of this work tree (with
#     the tests of the build), and the source package (.dsc) beside it;
#  2. the same build from another path: every .deb must be byte for byte the same
#     (SOURCE_DATE_EPOCH from debian/changelog);
#  3. lintian --pedantic on the source and binary packages: no error and no warning, and every
#     override explained by a comment;
#  4. no file of the package is shipped by another package of the archive;
#  5. on this machine: the README's install command (with cqrlog-data, whose lists then answer
#     a real call sign with no command of the sysop's), the installed programs on the sample,
#     the sysop's own database by the README, remove and purge, fbb's files untouched;
#  6. piuparts in a Debian chroot with fbb installed: install and purge, and the upgrade from
#     the previous version, the CPack package 1.0-1 built from git's history;
#  7. autopkgtest (debian/tests) in a chroot of the same base, by autopkgtest-virt-unshare;
#  8. scripts/check-readme.sh.
#
# The base chroot is made once a run with debootstrap from Debian's mirror. The package is
# purged from this machine on every way out. Installs the tools it needs with apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mirror=${KIVLO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")

start=$SECONDS
last=$SECONDS
times=()
step() {
  times+=("$(printf '%4d s  %s' $((SECONDS - last)) "$1")")
  echo "check-package: $1 ($((SECONDS - last)) s; $((SECONDS - start)) s so far)"
  last=$SECONDS
}
fail() {
  echo "check-package: FAILED: $*" >&2
  exit 1
}

if [[ $(id -u) -ne 0 ]]; then
  fail "run as root: it installs and removes the package"
fi
if dpkg-query -W -f='${db:Status-Status}' kivlo 2>/dev/null | grep -qx 'installed\|config-files\|half-configured\|unpacked\|half-installed'; then
  fail "the package kivlo is already on this machine; purge it first (dpkg --purge kivlo)"
fi
config=/etc/ax25/fbb/kivlo.cfg
database_parent=/var/lib/kivlo
multiarch=$(gcc -print-multiarch 2>/dev/null || dpkg-architecture -qDEB_HOST_MULTIARCH)
sdir=/usr/lib/$multiarch/fbb/server
for path in "$config" "$database_parent" "$sdir/kivlo"; do
  [[ ! -e "$path" && ! -L "$path" ]] || fail "$path exists already; this check installs its own"
done

export DEBIAN_FRONTEND=noninteractive
apt_install() {
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "$@" >/dev/null
}
apt-get -o DPkg::Lock::Timeout=600 update -qq
apt_install dpkg-dev debhelper fakeroot lintian apt-file piuparts debootstrap autopkgtest uidmap \
  util-linux man-db git
step "tools ready"

work=$(mktemp -d /tmp/kdeb.XXXXXX)
chmod 755 "$work"
installed=0
added_subids=0
cleanup() {
  if ((installed)); then dpkg --purge kivlo >/dev/null 2>&1 || true; fi
  if ((added_subids)); then sed -i '/^root:1000000:65536$/d' /etc/subuid /etc/subgid; fi
  rm -rf "$work" "$database_parent"
}
trap cleanup EXIT

# A copy of this work tree as git sees it (committed and new files alike, as check-readme.sh).
copy_tree() {
  mkdir -p "$1"
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [[ -e $root/$file || -L $root/$file ]] && printf '%s\0' "$file"; done |
    tar -C "$root" --null -T - -cf - | tar -xf - -C "$1"
}

# --- 1. The README's build command, as a sysop runs it, in a copy named as the source.
mapfile -t install_commands < <(sed -n '/^### Installing$/,/^### /s/^    \(.*\)$/\1/p' README.md)
((${#install_commands[@]} >= 2)) || fail "README.md's Installing section has no two commands"
build_command=${install_commands[0]}
[[ $build_command == *"dpkg-buildpackage -us -uc -b"* ]] ||
  fail "the README's first command does not build the package: $build_command"
version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -STimestamp)
export SOURCE_DATE_EPOCH
[[ $version == "$(sed -n 's/^project(kivlo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"* ]] ||
  fail "debian/changelog's version $version is not the project's version in CMakeLists.txt"
[[ ${install_commands[1]} == *"../kivlo_${version}_amd64.deb"* || $(dpkg --print-architecture) != amd64 ]] ||
  fail "the README installs another .deb than kivlo_${version}_amd64.deb: ${install_commands[1]}"
arch=$(dpkg --print-architecture)
# Both copies at once, so that they hold the same files.
copy_tree "$work/a/kivlo"
copy_tree "$work/b/another/path/kivlo"
# The source package first, from the clean tree.
(cd "$work/a" && dpkg-source -b kivlo >"$work/source.log" 2>&1) || fail "dpkg-source -b: $(tail "$work/source.log")"
echo "check-package: $build_command"
(cd "$work/a/kivlo" && bash -c "$build_command") >"$work/build-a.log" 2>&1 ||
  fail "the README's build command failed:"$'\n'"$(tail -n 40 "$work/build-a.log")"
grep -E '^100% tests passed, 0 tests failed out of [1-9]' "$work/build-a.log" ||
  fail "the package build ran no test"
deb=$work/a/kivlo_${version}_${arch}.deb
dbgsym=$work/a/kivlo-dbgsym_${version}_${arch}.deb
[[ -f $deb && -f $dbgsym ]] || fail "the build made no $(basename "$deb") and $(basename "$dbgsym")"
dpkg-deb --field "$deb"
dpkg-deb --contents "$deb"
dpkg-deb --contents "$dbgsym"
# The hardening flags of dpkg-buildflags reach every compilation and link.
for flag in -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Werror=format-security; do
  ! grep -E '^/usr/bin/c\+\+ .* -c ' "$work/build-a.log" | grep -v -q -e "$flag" ||
    fail "a compilation lacks $flag"
done
[[ $(grep -E '^/usr/bin/c\+\+ .* -o (dx|kivlo|dxdb) ' "$work/build-a.log" | grep -c -e '-Wl,-z,relro -Wl,-z,now') == 3 ]] ||
  fail "a link of dx, kivlo or dxdb lacks -Wl,-z,relro -Wl,-z,now"
built_using=$(dpkg-deb --field "$deb" Built-Using)
[[ $built_using == "glibc (= $(dpkg-query -f '${Version}' -W libc6-dev))" ]] ||
  fail "Built-Using is '$built_using', not the glibc of libc6-dev"
step "built $(basename "$deb") and $(basename "$dbgsym") by the README's command, tests passed"

# --- 2. Reproducible: the same build from another path gives the same files.
(cd "$work/b/another/path/kivlo" && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -b) \
  >"$work/build-b.log" 2>&1 || fail "the second build failed:"$'\n'"$(tail -n 40 "$work/build-b.log")"
for file in "$deb" "$dbgsym"; do
  other=$work/b/another/path/$(basename "$file")
  a=$(sha256sum <"$file") b=$(sha256sum <"$other")
  echo "check-package: ${a%% *} $(basename "$file") (${b%% *} from the other path)"
  [[ $a == "$b" ]] || fail "$(basename "$file") differs between builds in two paths"
done
step "reproducible: the .deb files of two builds in two paths are the same"

# --- 3. lintian: nothing above the notes, and every override explained.
for overrides in debian/*lintian-overrides debian/source/lintian-overrides; do
  [[ -f $overrides ]] || continue
  awk -v file="$overrides" '
    /^#/ { commented = 1; next }
    /^[[:space:]]*$/ { commented = 0; next }
    !commented { printf "%s:%d: an override without a comment above it: %s\n", file, NR, $0; bad = 1 }
    END { exit bad }' "$overrides" || fail "explain every lintian override in a comment"
done
cp "$work/a/kivlo_${version}_${arch}.changes" "$work/a/binary.changes"
lintian_status=0
lintian --pedantic -I -E --fail-on error,warning --tag-display-limit 0 \
  "$work/a/kivlo_${version}.dsc" "$work/a/kivlo_${version}_${arch}.changes" >"$work/lintian.txt" 2>&1 ||
  lintian_status=$?
grep -v 'running with root privileges is not recommended' "$work/lintian.txt" || true
((lintian_status == 0)) || fail "lintian reports errors or warnings (status $lintian_status)"
step "lintian --pedantic: no errors, no warnings ($(grep -c '^[IPX]: ' "$work/lintian.txt" || true) notes)"

# --- 4. No file of the package is shipped by another package of the archive (its contents index).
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

# --- 5. On this machine: the README's install command (the package and cqrlog-data), then the
# installed programs, remove and purge.
lists=/usr/share/cqrlog/ctyfiles
scratch=$work/host
mkdir "$scratch"
fbb_files() {  # fbb's files and their checksums, to show that they are left as they were
  if dpkg-query -W fbb >/dev/null 2>&1; then
    dpkg -L fbb | while read -r path; do [[ -f "$path" ]] && md5sum "$path"; done
    ls -A "$sdir" /etc/ax25/fbb 2>/dev/null | grep -vx 'kivlo\|kivlo.cfg' || true
  fi
}
fbb_before=$(fbb_files)
installed=1
echo "check-package: ${install_commands[1]}"
(cd "$work/a/kivlo" && bash -c "${install_commands[1]}") >"$scratch/install.log" 2>&1 ||
  fail "the README's install command failed: $(tail -n 20 "$scratch/install.log")"
grep '^kivlo: ' "$scratch/install.log" || true
[[ $(dpkg-query -W -f='${Version}' kivlo) == "$version" ]] || fail "the README's install command did not install kivlo $version"
[[ -f $lists/qslmgr.csv && -f $lists/lotw1.txt ]] || fail "the README's install command left cqrlog-data's lists out"
step "installed by the README's command"

mapfile -t paths < <(dpkg -L kivlo)
for want in /usr/bin/kivlo-dx /usr/bin/dxdb /usr/sbin/kivlo "$config" /usr/libexec/kivlo/update-lists \
  /usr/share/man/man1/kivlo-dx.1.gz /usr/share/man/man1/dxdb.1.gz /usr/share/man/man8/kivlo.8.gz \
  /usr/share/man/man5/kivlo.cfg.5.gz /usr/share/man/man5/kivlo-db.5.gz \
  /usr/share/doc/kivlo/copyright /usr/share/doc/kivlo/changelog.gz \
  /usr/share/doc/kivlo/examples/dx.txt; do
  [[ -f "$want" ]] || fail "$want is not installed"
done
[[ -d "$database_parent" ]] || fail "$database_parent is not made"
[[ -L "$sdir/kivlo" && "$(readlink -f "$sdir/kivlo")" == /usr/sbin/kivlo ]] ||
  fail "$sdir/kivlo is not a link to /usr/sbin/kivlo"
dpkg-query -W -f='${Conffiles}\n' kivlo | grep -q "^ $config " || fail "$config is not a conffile"
[[ $(sed -n 1p "$config") == "$database_parent/lists" ]] || fail "line 1 of $config is not $database_parent/lists"
for path in "${paths[@]}"; do
  [[ "$path" == /. ]] && continue
  [[ -L "$path" ]] && continue  # the link's target is checked above
  mode=$(stat -c '%a %U:%G' "$path")
  if [[ -d "$path" ]]; then
    expected="755 root:root"
  elif [[ "$path" == /usr/bin/* || "$path" == /usr/sbin/* || "$path" == /usr/libexec/kivlo/* ]]; then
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

nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
# The install built the database of cqrlog-data's lists, and kivlo-dx with the installed
# kivlo.cfg and no environment at all answers a call sign of the QSL managers' list.
grep -q "^kivlo: built $database_parent/lists from the lists of cqrlog-data: " "$scratch/install.log" ||
  fail "the install did not say that it built $database_parent/lists"
dxdb check "$database_parent/lists" >/dev/null || fail "dxdb check $database_parent/lists"
IFS=';' read -r call via date < <(awk -F';' '{ sub(/\r$/, "") } $1 ~ /^[A-Z0-9]+$/ && length($1) <= 7 { print; exit }' "$lists/qslmgr.csv")
(cd / && env -i "${nobody[@]}" /usr/bin/kivlo-dx - - - - "$call") >"$scratch/real.out" ||
  fail "kivlo-dx $call ended with status $?"
grep -q "^QSL via $via ($date)"$'\r\\?$' "$scratch/real.out" ||
  fail "kivlo-dx $call did not answer 'QSL via $via ($date)':"$'\n'"$(cat -A "$scratch/real.out")"
step "the install built $database_parent/lists; with no command of the sysop's, kivlo-dx $call answers 'QSL via $via ($date)'"

# The installed programs on the installed sample: the sysop builds the database as root;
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

# --- As the README has the sysop do it: a database of his own in /var/lib/kivlo/db, named on
# line 1 of kivlo.cfg by the README's two commands; kivlo-dx, run with no environment at all
# from a directory without kivlo.cfg, finds the installed kivlo.cfg and answers from it.
mapfile -t own_commands < <(sed -n '/^### Installing$/,/^### /s/^    \(.*\)$/\1/p' README.md | sed -n '3,4p')
[[ ${own_commands[0]:-} == "dxdb build /usr/share/doc/kivlo/examples/dx.txt $database_parent/db" &&
  ${own_commands[1]:-} == "sed -i '1c"* ]] || fail "the README's commands for a database of one's own are not the expected: ${own_commands[*]}"
for command in "${own_commands[@]}"; do
  bash -c "$command" >/dev/null || fail "the README's command failed: $command"
done
[[ $(sed -n 1p "$config") == "$database_parent/db" ]] || fail "the README's sed did not set line 1 of $config"
status=0
(cd / && env -i "${nobody[@]}" /usr/bin/kivlo-dx - - - - QQ1AA dl5qqa QQ9ZZ >"$scratch/dx.bare") || status=$?
((status == 0)) || fail "kivlo-dx with no environment ended with status $status: $(cat "$scratch/dx.bare")"
cmp "$scratch/dx.expected" "$scratch/dx.bare" || fail "kivlo-dx with no environment wrote another report"
# The package's update of the lists leaves the sysop's database alone.
before=$(stat -c '%i %Y' "$database_parent/db/dx.dat")
/usr/libexec/kivlo/update-lists >/dev/null 2>&1 || fail "/usr/libexec/kivlo/update-lists failed"
[[ $(stat -c '%i %Y' "$database_parent/db/dx.dat") == "$before" ]] || fail "update-lists touched $database_parent/db"
# The link in the BBS's sdir starts kivlo there (without an argument: its usage text, status 1).
status=0
(cd "$sdir" && env -i ./kivlo >/dev/null) || status=$?
((status == 1)) || fail "$sdir/kivlo without an argument ended with status $status, not 1"
step "the sysop's own database by the README; $sdir/kivlo starts kivlo"

# --- Remove: nothing of the package is left but its conffile and the databases, and no link
# dangles in the BBS's sdir.
dpkg -r kivlo >/dev/null 2>&1
state=$(dpkg-query -W -f='${db:Status-Status}' kivlo 2>/dev/null || echo not-installed)
[[ "$state" == config-files ]] || fail "after dpkg -r the package is in state $state"
[[ ! -e "$sdir/kivlo" && ! -L "$sdir/kivlo" ]] || fail "$sdir/kivlo is left after dpkg -r"
if [[ -d "$sdir" ]]; then
  dangling=$(find "$sdir" -xtype l)
  [[ -z "$dangling" ]] || fail "dangling links in $sdir after dpkg -r: $dangling"
fi
[[ -f "$config" ]] || fail "dpkg -r removed the conffile $config"
[[ -f "$database_parent/db/dx.dat" ]] || fail "dpkg -r removed the sysop's database"
[[ -f "$database_parent/lists/dx.dat" ]] || fail "dpkg -r removed the database of the lists"
for path in "${paths[@]}"; do
  [[ "$path" == /. || "$path" == "$config" || "$path" == "$database_parent" ]] && continue
  [[ "$config" == "$path"/* || "$database_parent" == "$path"/* ]] && continue  # they hold what stays
  [[ -e "$path" || -L "$path" ]] || continue
  # A directory that stays must belong to another package as well (/usr/bin, /usr/share/man/man1).
  [[ -d "$path" ]] && dpkg-query -S "$path" >/dev/null 2>&1 && continue
  fail "$path is left after dpkg -r"
done
[[ ! -e /usr/share/doc/kivlo ]] || fail "/usr/share/doc/kivlo is left after dpkg -r"
step "removed; the conffile and the databases stay, nothing else"

# --- Purge: the conffile and the database of the lists go, the sysop's database stays.
dpkg --purge kivlo >/dev/null 2>&1
installed=0
state=$(dpkg-query -W -f='${db:Status-Status}' kivlo 2>/dev/null || echo not-installed)
[[ "$state" == not-installed ]] || fail "after dpkg --purge the package is in state $state"
[[ ! -e "$config" ]] || fail "$config is left after dpkg --purge"
[[ -f "$database_parent/db/dx.dat" ]] || fail "dpkg --purge removed the sysop's database"
left=$(ls -A "$database_parent")
[[ $left == db ]] || fail "dpkg --purge left in $database_parent: $left"
rm -rf "$database_parent"
[[ "$(fbb_files)" == "$fbb_before" ]] || fail "fbb's files changed"
step "purged; the conffile and the lists' database are gone, the sysop's stayed; fbb's files are as they were"

# --- The previous version: the package 1.0-1, which the README of the commit before
# debian/ came built with CPack. Its commands, from that commit's README, build it.
removal=$(git -C "$root" log --diff-filter=D --format=%H -1 -- packaging/changelog.Debian) ||
  fail "git log failed"
[[ -n $removal ]] || fail "git's history holds no removal of packaging/changelog.Debian (a shallow clone?)"
mkdir "$work/old"
git -C "$root" archive "$removal^" | tar -x -C "$work/old"
mapfile -t old_commands < <(sed -n '/^### Installing$/,/^### /s/^    \(.*\)$/\1/p' "$work/old/README.md")
[[ ${old_commands[0]:-} == *"cpack -G DEB"* ]] || fail "the previous README has no cpack command: ${old_commands[0]:-}"
(cd "$work/old" && unset CFLAGS CXXFLAGS LDFLAGS && bash -c "${old_commands[0]}") >"$work/old.log" 2>&1 ||
  fail "building the previous version failed: $(tail -n 20 "$work/old.log")"
old_deb=$(echo "$work"/old/build-deb/package/kivlo_*.deb)
[[ -f $old_deb ]] || fail "the previous version's build made no .deb"
old_version=$(dpkg-deb --field "$old_deb" Version)
dpkg --compare-versions "$old_version" lt "$version" || fail "the previous version $old_version is not below $version"
mkdir "$work/repo"
cp "$old_deb" "$work/repo/"
(cd "$work/repo" && dpkg-scanpackages . /dev/null >Packages 2>/dev/null)
step "the previous version $old_version built from commit ${removal:0:12}^ of git's history"

# --- A base chroot of Debian with fbb installed, made once and shared by piuparts and autopkgtest.
debootstrap --variant=minbase --include=fbb "$suite" "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  fail "debootstrap: $(tail -n 5 "$work/debootstrap.log")"
[[ -x $work/base/usr/sbin/xfbbd ]] || fail "the base chroot has no fbb"
chroot "$work/base" apt-get clean
tar -C "$work/base" -czf "$work/base.tgz" .
rm -rf "$work/base"
step "base chroot ($suite, minbase and fbb) made with debootstrap"

# --- 6. piuparts: install and purge; then the install of the previous version from a
# repository of its own, the upgrade to this one, and the purge; with fbb beside it all along.
piuparts_status=0
piuparts --basetgz="$work/base.tgz" --distribution="$suite" --mirror="$mirror main" \
  --bindmount="$work/repo" --extra-repo="deb [trusted=yes] file://$work/repo ./" \
  --warn-on-debsums-errors --log-file="$work/piuparts.log" "$deb" >/dev/null 2>&1 || piuparts_status=$?
((piuparts_status == 0)) || fail "piuparts failed (status $piuparts_status):"$'\n'"$(grep -E 'FAIL|ERROR' "$work/piuparts.log" | head -n 40)"
grep -q "Installation of .* ok\|PASS: Installation and purging test" "$work/piuparts.log" ||
  fail "piuparts did not run the install and purge test"
grep -q "PASS: Installation, upgrade and purging tests" "$work/piuparts.log" ||
  fail "piuparts did not run the upgrade from $old_version:"$'\n'"$(grep -E '^[0-9:]+ [A-Z]+:' "$work/piuparts.log" | tail -n 20)"
grep -qF "Unpacking kivlo ($version) over ($old_version)" "$work/piuparts.log" ||
  fail "piuparts did not upgrade kivlo $old_version to $version"
grep -E 'PASS: ' "$work/piuparts.log"
step "piuparts: install, purge, upgrade from $old_version, purge (fbb installed)"

# --- 7. autopkgtest in the same base, on a copy unpacked for each test (autopkgtest-virt-unshare,
# which needs root's subordinate ids).
if ! grep -q '^root:' /etc/subuid || ! grep -q '^root:' /etc/subgid; then
  grep -q '^root:' /etc/subuid || echo 'root:1000000:65536' >>/etc/subuid
  grep -q '^root:' /etc/subgid || echo 'root:1000000:65536' >>/etc/subgid
  added_subids=1
fi
autopkgtest_status=0
autopkgtest --output-dir="$work/autopkgtest" "$work/a/kivlo_${version}.dsc" "$deb" "$dbgsym" \
  -- unshare --tarball="$work/base.tgz" >"$work/autopkgtest.log" 2>&1 || autopkgtest_status=$?
sed -n '/@@@@@@@@@@@@@@@@@@@@ summary/,$p' "$work/autopkgtest.log"
((autopkgtest_status == 0)) || fail "autopkgtest failed (status $autopkgtest_status):"$'\n'"$(tail -n 60 "$work/autopkgtest.log")"
for test in sample bbs real-lists lists-trigger; do
  grep -qE "^$test +PASS" "$work/autopkgtest/summary" || fail "autopkgtest: $test did not pass"
done
step "autopkgtest: every test of debian/tests passed"

# --- 8. The README's first two commands from a directory of mode 0700.
bash scripts/check-readme.sh || fail "scripts/check-readme.sh"
step "the README's first two commands pass from a directory of mode 0700"

echo "check-package: times of the steps:"
printf '  %s\n' "${times[@]}"
echo "check-package: OK in $((SECONDS - start)) s"
