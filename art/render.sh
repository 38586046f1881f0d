#!/usr/bin/env bash
# Renders the artwork under art/ into the files the program ships:
#   ui/logo.png, ui/orvanta.png                  images of the panel
#   config/icons/tapburn.svg                      icon artwork (the logo's key mark)
#   config/icons/tapburn-256.png                  icon for the Linux desktop entry
#   config/icons/tapburn.ico                      Windows icon, 16..128 as 32-bit bitmaps, 256 as PNG
#   config/icons/icon-16.rgba                     16x16 raw RGBA window icon, rows from the top
# Needs rsvg-convert (librsvg2-bin), icotool (icoutils), ImageMagick's convert
# (imagemagick) and the DejaVu fonts (fonts-dejavu-core).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
art=$root/art
icons=$root/config/icons

for tool in rsvg-convert icotool convert fc-match; do
  command -v "$tool" >/dev/null || { echo "render.sh: $tool is missing" >&2; exit 1; }
done
font=$(fc-match -f '%{file}' 'DejaVu Sans:bold')
case $font in
  */DejaVuSans-Bold.ttf) ;;
  *) echo "render.sh: font DejaVu Sans Bold is missing (got $font)" >&2; exit 1 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rsvg-convert -w 512 -h 512 "$art/logo.svg" -o "$root/ui/logo.png"
rsvg-convert -w 1928 -h 1474 "$art/orvanta.svg" -o "$root/ui/orvanta.png"

# The icon is the logo's key mark alone: drop the glow and the word, and
# frame the key (x 133..379, y 49..295 with its outline) in a square.
mkdir -p "$icons"
grep -v 'class="logo-only"' "$art/logo.svg" \
  | sed 's|width="512" height="512" viewBox="0 0 512 512"|width="256" height="256" viewBox="124 40 264 264"|' \
  > "$icons/tapburn.svg"
grep -q 'viewBox="124 40 264 264"' "$icons/tapburn.svg" \
  || { echo "render.sh: logo.svg no longer has the expected frame" >&2; exit 1; }

bitmaps=()
for size in 16 24 32 48 64 72 96 128 256; do
  rsvg-convert -w "$size" -h "$size" "$icons/tapburn.svg" -o "$work/icon-$size.png"
  [ "$size" = 256 ] || bitmaps+=("$work/icon-$size.png")
done
cp "$work/icon-256.png" "$icons/tapburn-256.png"
icotool -c -b 32 -o "$icons/tapburn.ico" "${bitmaps[@]}" -r "$work/icon-256.png"
convert "$work/icon-16.png" -depth 8 "rgba:$icons/icon-16.rgba"

size=$(wc -c < "$icons/icon-16.rgba")
[ "$size" -eq 1024 ] || { echo "render.sh: icon-16.rgba has $size bytes, not 1024" >&2; exit 1; }
echo "render.sh: wrote ui/logo.png, ui/orvanta.png and config/icons/"
