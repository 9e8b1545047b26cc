#!/usr/bin/env bash
# Runs the README's first two commands as they stand (build and try dx on the sample; build and
# run every test) in a copy of this work tree inside a new directory of mode 0700, as a sysop
# would from a clone in /root, and checks that they pass, that dx answers, and that the tests
# leave no scratch directory behind. Also checks that the packages the README's apt-get line
# names exist. Run as root (CI); removes the copy at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
# As a user types them: without the build flags a packaging run may have exported.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS DEB_BUILD_MAINT_OPTIONS

fail() {
  echo "check-readme: FAILED: $*" >&2
  exit 1
}

mapfile -t commands < <(sed -n 's/^    \(cmake -S \. -B build .*\)$/\1/p' README.md | head -n 2)
((${#commands[@]} == 2)) || fail "README.md does not start with two indented 'cmake -S . -B build' commands"

# The build dependencies, named in one apt-get line.
line=$(grep -o -m1 'apt-get install [a-z0-9 +.-]*' README.md) || fail "README.md names no apt-get install line"
for package in ${line#apt-get install }; do
  [[ $package == -* ]] && continue
  apt-cache show "$package" >/dev/null 2>&1 || fail "README.md's apt-get line names $package, which Debian does not have"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
mkdir "$work/kivlo"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [[ -e $file || -L $file ]] && printf '%s\0' "$file"; done |
  tar --null -T - -cf - | tar -xf - -C "$work/kivlo"

# The tests' scratch directories go to a temporary directory of this check's own, which others
# may enter (the unprivileged runs need to), so that what other work on the machine leaves in
# /tmp is not counted.
scratch=$(mktemp -d /tmp/kivlo-readme.XXXXXX)
trap 'rm -rf "$work" "$scratch"' EXIT
chmod 755 "$scratch"
export TMPDIR=$scratch
echo "check-readme: ${commands[0]}"
out=$(cd "$work/kivlo" && bash -c "${commands[0]}" 2>&1) || fail "the README's first command failed:"$'\n'"$out"
grep -q 'Info on: QQ1AA' <<<"$out" && grep -q 'QQ9ZZ - not found.' <<<"$out" ||
  fail "the README's first command ran, but dx did not answer:"$'\n'"$out"
echo "check-readme: ${commands[1]}"
out=$(cd "$work/kivlo" && bash -c "${commands[1]}" 2>&1) || fail "the README's second command failed:"$'\n'"$(tail -n 40 <<<"$out")"
grep -E '^100% tests passed, 0 tests failed out of [1-9]' <<<"$out" || fail "the README's second command ran no test"
left=$(ls -A "$scratch")
[[ -z "$left" ]] || fail "the tests left scratch directories behind:"$'\n'"$left"
echo "check-readme: OK (a copy in a directory of mode 0700, as root)"
