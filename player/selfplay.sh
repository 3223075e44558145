#!/bin/sh
# Makes the self-playing executable: the player stripped, padded with zero
# bytes to exactly 1 MiB, then the movie it carries.
#   selfplay.sh STRIP PLAYER MOVIE OUT
set -eu
strip_tool=$1 player=$2 movie=$3 out=$4
limit=1048576
tmp="$out.tmp"
trap 'rm -f "$tmp"' EXIT
"$strip_tool" -o "$tmp" "$player"
size=$(wc -c <"$tmp")
if [ "$size" -ge "$limit" ]; then
  echo "error: the player executable is $size bytes, 1 MiB ($limit bytes) or more; the movie must begin at byte $limit, so the player has to stay smaller" >&2
  exit 1
fi
truncate -s "$limit" "$tmp"
cat "$movie" >>"$tmp"
chmod +x "$tmp"
mv "$tmp" "$out"
