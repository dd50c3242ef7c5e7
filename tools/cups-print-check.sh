#!/usr/bin/env bash
# Prints both printouts from the running program on the CUPS queue "PDF" (the cups-pdf printer
# driver), under Xvfb and through the real print dialog, and checks the PDFs that cups-pdf writes.
# Starts cupsd when it is not running (and stops it again) and adds the "PDF" queue when it is
# missing, so it needs root. Pictures of every page go to OUTPUT_DIR (default /tmp/kx-cups-check).
#   tools/cups-print-check.sh [OUTPUT_DIR]        FLAVOUR=ci uses build-ci/ instead of build/
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-/tmp/kx-cups-check}
flavour=${FLAVOUR:-debug}
bindir=build/bin
[ "$flavour" = ci ] && bindir=build-ci/bin

./scripts/install-deps.sh
./scripts/build.sh "$flavour" kx_print_check >/dev/null

prog=$(mktemp -d /tmp/kx-cups-prog-XXXXXX)
marker=$(mktemp /tmp/kx-cups-marker-XXXXXX)
cupsd_pid=""
cleanup() {
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null || true
  rm -rf "$prog" "$marker"
}
trap cleanup EXIT

wait_for() { # wait_for SECONDS WHAT COMMAND...
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $deadline ]; then echo "FAIL: timed out waiting for $what" >&2; exit 1; fi
    sleep 0.5
  done
}

if ! lpstat -r 2>/dev/null | grep -q "is running"; then
  cupsd -f &
  cupsd_pid=$!
  wait_for 20 "cupsd to run" sh -c 'lpstat -r | grep -q "is running"'
fi
if ! lpstat -v PDF >/dev/null 2>&1; then
  lpadmin -p PDF -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null
fi
cupsenable PDF
cupsaccept PDF

cp "$bindir"/*.uir "$prog"/
cp tools/demo/StartupFile.cfg "$prog"/
touch "$marker"
sleep 1 # the PDFs must be newer than the marker by the file system's clock

echo "Printing both printouts on the queue PDF..."
xvfb-run -a "$bindir/kx_print_check" "$prog" PDF 2>/dev/null

# cups-pdf writes into the submitting user's ~/PDF (or its spool directory for anonymous jobs).
new_pdfs() { find "$HOME/PDF" /var/spool/cups-pdf -name '*.pdf' -newer "$marker" 2>/dev/null | sort; }
wait_for 60 "cups-pdf to write both PDFs" sh -c "[ \$(find '$HOME/PDF' /var/spool/cups-pdf -name '*.pdf' -newer '$marker' 2>/dev/null | wc -l) -ge 2 ]"

mkdir -p "$out"
rm -f "$out"/*.png
i=0
while read -r pdf; do
  i=$((i + 1))
  pages=$(pdfinfo "$pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
  size=$(pdfinfo "$pdf" 2>/dev/null | awk -F': *' '/^Page size:/ {print $2}')
  echo "$pdf: $pages page(s), $size"
  [ "${pages:-0}" -ge 1 ] || { echo "FAIL: $pdf has no page" >&2; exit 1; }
  pdftoppm -r 60 -png "$pdf" "$out/printout-$i" 2>/dev/null
done < <(new_pdfs)
echo "OK: both printouts went through CUPS; page pictures in $out"
