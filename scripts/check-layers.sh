#!/usr/bin/env bash
# Checks that calls go one way, app -> engine/access -> engine/storage -> engine/process, by
# the #include "..." lines of app/ and engine/, and that nothing under engine/ includes Qt.
# tools/, tests/, bench/ and fuzz/ may include any layer. Prints each offending line as
# file:line and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# The project directories a layer may include from (quoted includes name them from the root).
allowed_for() {
  case "$1" in
    app/*) echo "app/ engine/access/" ;;
    engine/access/*) echo "engine/access/ engine/storage/ engine/process/" ;;
    engine/storage/*) echo "engine/storage/ engine/process/" ;;
    engine/process/*) echo "engine/process/" ;;
  esac
}

# The layer directory an included name stands for: a path from the root, or else a name next
# to the including file. Empty when it is neither (a system header in quotes).
layer_of() {
  local file=$1 name=$2 candidate
  for candidate in "$name" "$(dirname "$file")/$name"; do
    candidate=$(realpath -m --relative-to=. "$candidate")
    case "$candidate" in
      app/* | engine/access/* | engine/storage/* | engine/process/* | tools/* | tests/* | bench/* | fuzz/*)
        if [ "$candidate" = "$name" ] || [ -e "$candidate" ]; then
          echo "$candidate"
          return
        fi
        ;;
    esac
  done
}

failed=0
report() {
  echo "$1: $2"
  failed=1
}

roots=()
for root in app engine; do
  [ -d "$root" ] && roots+=("$root")
done
sources=$(find "${roots[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) | sort)
for file in $sources; do
  allowed=$(allowed_for "$file")
  while IFS=: read -r line text; do
    [ -n "$line" ] || continue
    name=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$text")
    target=$(layer_of "$file" "$name")
    [ -n "$target" ] || continue
    ok=0
    for prefix in $allowed; do
      case "$target" in "$prefix"*) ok=1 ;; esac
    done
    [ "$ok" = 1 ] || report "$file:$line" "$text"
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  case "$file" in
    engine/*)
      while IFS=: read -r line text; do
        [ -n "$line" ] && report "$file:$line" "$text"
      done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file" || true)
      ;;
  esac
done

if [ "$failed" = 1 ]; then
  echo "Includes cross the layers (app -> engine/access -> engine/storage -> engine/process; no Qt in engine/)." >&2
  exit 1
fi
echo "Layers: every include goes one way."
