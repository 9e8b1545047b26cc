#!/usr/bin/env bash
# Lints every manual page under man/ with mandoc and with man-db's groff run (the run lintian
# makes), and fails on any warning. Installs mandoc and man-db when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

install_packages() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "$@" >/dev/null
}
missing=()
command -v mandoc >/dev/null || missing+=(mandoc)
command -v man >/dev/null || missing+=(man-db)
if ((${#missing[@]})); then install_packages "${missing[@]}"; fi

shopt -s nullglob
pages=(man/*.[1-8])
if ((${#pages[@]} == 0)); then
  echo "check-man: no manual pages under man/" >&2
  exit 1
fi

failed=0
for page in "${pages[@]}"; do
  name=$(basename "$page")
  section=${name##*.}
  title=${name%.*}
  problems=""

  # The title line must name the page as its file does: ".TH NAME SECTION".
  read -r macro th_name th_section _ < <(grep -m1 '^\.TH ' "$page" || true)
  th_name=${th_name//\\-/-}
  if [[ "${macro:-}" != ".TH" || "${th_name,,}" != "${title,,}" || "$th_section" != "$section" ]]; then
    problems+="$page: the .TH line does not name ${title}(${section})"$'\n'
  fi

  # mandoc: everything from warnings up (style hints are not failures).
  if ! out=$(mandoc -Tlint -W warning "$page" 2>&1) || [[ -n "$out" ]]; then
    problems+="$out"$'\n'
  fi

  # man-db and groff, as lintian runs them: any message on standard error is a failure.
  if ! out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
    [[ -n "$out" ]]; then
    problems+="$page: man --warnings: $out"$'\n'
  fi

  if [[ -n "$problems" ]]; then
    printf '%s' "$problems" >&2
    failed=1
  else
    echo "check-man: $page clean"
  fi
done

if ((failed)); then
  echo "check-man: manual pages have warnings" >&2
  exit 1
fi
echo "check-man: ${#pages[@]} pages, no warnings"
