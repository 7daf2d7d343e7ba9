#!/usr/bin/env bash
# Runs the real program under Xvfb on a fixture library and writes PNG screenshots of its main
# states to build/screens/: the welcome pane of a first start, the tree with catalogs, a PDF
# shown, an end-to-end session (new catalog, files dropped onto the list, a link opened,
# edited and deleted), find results, a missing file's row and the import dialog. Ends with `folivo-db check` and the expected links. Needs a build
# (scripts/build.sh) and the packages of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-build}
if [ "${FOLIVO_SCREENS_INNER:-}" != 1 ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" env FOLIVO_SCREENS_INNER=1 BUILD_DIR="$build" bash "$0" "$@"
fi

db="$root/$build/tools/folivo-db"
screens="$root/$build/screens"
mkdir -p "$screens"
work=$(mktemp -d /tmp/folivo-screens-XXXXXX)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
# The program keeps its database beside itself: a copy in a folder of its own.
mkdir -p "$work/program" "$work/runtime" "$work/pdf"
chmod 700 "$work/runtime"
cp "$root/$build/app/PDFFolivo" "$work/program/"
export XDG_RUNTIME_DIR="$work/runtime"
library="$work/program/PDFFolivo.plk"

python3 scripts/make-sample-pdf.py "$work/pdf/Annual report 2025.pdf" "Annual report 2025" 3
python3 scripts/make-sample-pdf.py "$work/pdf/Field guide.pdf" "Field guide" 2
python3 scripts/make-sample-pdf.py "$work/pdf/Invoice 0917.PDF" "Invoice 0917" 1
printf 'not a pdf\n' >"$work/pdf/notes.txt"

window=""
start_program() {
  "$work/program/PDFFolivo" & pid=$!
  window=""
  for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name "^PDF Folivo$" 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || { echo "PDFFolivo showed no window" >&2; exit 1; }
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 1
}
stop_program() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
shot() {
  sleep 0.7
  import -window root "$screens/$1.png"
  echo "  $screens/$1.png"
}
# Clicks at a point given relative to the main window's top-left corner.
click_at() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + $1)) $((Y + $2)) click "${3:-1}"
}
key() { xdotool key --delay 80 "$@"; }

echo "Screenshots:"
# 1. First start: the program creates its file and shows the welcome pane.
start_program
shot 01-welcome
stop_program

# 2. A library with catalogs and links, made with the database shell.
"$db" insert "$library" Catalog '{"ParentID":0,"Name":"Books"}' >/dev/null       # 2
"$db" insert "$library" Catalog '{"ParentID":2,"Name":"Novels"}' >/dev/null      # 3
"$db" insert "$library" Catalog '{"ParentID":0,"Name":"Reports"}' >/dev/null     # 4
"$db" insert "$library" Catalog '{"ParentID":3,"Name":"Classics"}' >/dev/null    # 5
"$db" insert "$library" PDF "{\"FolderID\":4,\"Name\":\"Annual report 2025.pdf\",\"Path\":\"$work/pdf/Annual report 2025.pdf\",\"datetime\":\"2025-03-14\",\"Note\":\"The yearly figures.\nSecond line of the note.\"}" >/dev/null
"$db" insert "$library" PDF "{\"FolderID\":4,\"Name\":\"Missing file.pdf\",\"Path\":\"$work/pdf/gone.pdf\",\"datetime\":\"2024-11-02\",\"Note\":\"Points to a file that is not there.\"}" >/dev/null
start_program
click_at 60 118   # Books: selected and expanded
shot 02-tree-with-catalogs
click_at 60 154   # Reports
key alt+v p       # View > "PDF File List": the list of Reports
click_at 60 106   # the first link
shot 03-pdf-shown

# 3. A session: a new catalog under Reports, three PDF files (and a text file) dragged onto
# its list, one opened, one edited, one deleted.
click_at 26 36    # "New Catalog" on the catalog toolbar
sleep 0.5
key Tab Tab
xdotool type --delay 40 "Dropped files"
shot 04-new-catalog-dialog
key Return
shot 05-new-catalog
"$root/$build/tests/folivo-drag-source" "$work/pdf/Annual report 2025.pdf" "$work/pdf/notes.txt" \
  "$work/pdf/Field guide.pdf" "$work/pdf/Invoice 0917.PDF" & drag=$!
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove 60 30 mousedown 1
for step in $(seq 1 10); do
  xdotool mousemove $((60 + (X + 90 - 60) * step / 10)) $((30 + (Y + 150 - 30) * step / 10))
  sleep 0.05
done
# A pause and a move over the list, so it has said that it takes the drop before the button
# goes up.
sleep 1
xdotool mousemove $((X + 95)) $((Y + 155))
sleep 1
xdotool mouseup 1
sleep 1
shot 06-dropped-file-dialog
key Return
sleep 0.7
key Return
sleep 0.7
key Return
wait "$drag" 2>/dev/null || true
shot 07-dropped-links
click_at 60 124   # Field guide.pdf
shot 08-opened
click_at 130 36   # "Edit PDF Link" on the link toolbar
sleep 0.5
key Tab Tab Tab ctrl+a
xdotool type --delay 40 "Field guide, 2nd edition"
shot 09-edit-dialog
key Return
shot 10-edited
click_at 60 142   # Invoice 0917.PDF
click_at 159 36   # "Delete PDF Link"
shot 11-delete-question
key Return
shot 12-deleted

# 4. Find across the library, a missing file's row with its tooltip, the import dialog.
xdotool windowfocus --sync "$window" 2>/dev/null || true
click_at 60 300   # the list, below its rows
key ctrl+f
xdotool type --delay 40 "report"
key Return
shot 13-find-results
key ctrl+a
xdotool type --delay 40 "missing"
key Return
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 50)) $((Y + 106))
sleep 0.3
xdotool mousemove $((X + 60)) $((Y + 106))
sleep 1.5
shot 14-missing-file
key Escape Escape
key ctrl+i
sleep 0.5
xdotool type --delay 20 "$work/pdf"
key Tab Tab space
shot 15-import-dialog
key Escape
stop_program

if "$db" check "$library" >/dev/null; then echo "folivo-db check: clean"; else echo "folivo-db check failed" >&2; exit 1; fi
expected=$'Annual report 2025.pdf\nField guide, 2nd edition'
actual=$("$db" select "$library" PDF --filter "FolderID=6" --fields Name | tail -n +2 | sed -E 's/^[0-9]+ +"(.*)" *$/\1/')
if [ "$actual" = "$expected" ]; then
  echo "links of the new catalog as expected:"
  echo "$actual" | sed 's/^/  /'
else
  echo "links of the new catalog differ; expected:" >&2
  echo "$expected" >&2
  echo "got:" >&2
  echo "$actual" >&2
  exit 1
fi
