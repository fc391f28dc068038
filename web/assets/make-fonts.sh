#!/usr/bin/env bash
# Makes the page's three WOFF fonts, the Hebrew text face of the page and the
# built-in tools, the carried plugins' WOFF2 fonts (the same Hebrew block,
# vowel points and cantillation marks included) and their licence texts from
# Debian's fonts-noto-core with fonttools' subsetter (pyftsubset) and merger.
# The Hebrew faces carry no Latin letters, so each is merged with the matching
# Latin face. Build-time only: the results are committed. Needs
# fonts-noto-core, python3-fonttools and python3-brotli.
set -euo pipefail
cd "$(dirname "$0")"
src=/usr/share/fonts/truetype/noto
py=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The Hebrew block and the directional marks.
hebrew='U+0591-05F4,U+200E-200F'
# Basic Latin and the punctuation the interface writes (no-break space,
# guillemets, middle dot, times, dashes, quotes, bullet, ellipsis, arrows, minus).
latin='U+0020-007E,U+00A0,U+00AB,U+00B7,U+00BB,U+00D7,U+2010-2014,U+2018-201E,U+2022,U+2026,U+2190-2193,U+2212'
features='kern,liga,ccmp,locl,mark,mkmk'
# make <Hebrew face> <Latin face> <output, .woff or .woff2>
make() {
  $py -m fontTools.subset "$src/$1.ttf" --unicodes="$hebrew" --no-hinting \
    --layout-features="$features" --output-file="$tmp/heb.ttf"
  $py -m fontTools.subset "$src/$2.ttf" --unicodes="$latin" --no-hinting \
    --layout-features="$features" --output-file="$tmp/lat.ttf"
  $py -m fontTools.merge "$tmp/heb.ttf" "$tmp/lat.ttf" --output-file="$tmp/both.ttf"
  $py -m fontTools.subset "$tmp/both.ttf" --unicodes='*' --layout-features='*' \
    --flavor="${3##*.}" --output-file="$3"
}
# The text face: Hebrew only (vowels and cantillation for the tools' texts);
# Latin in the same text falls through to the next font of the stack.
$py -m fontTools.subset "$src/NotoSerifHebrew-Regular.ttf" --unicodes="U+0591-05F4" --no-hinting \
  --layout-features="$features" --flavor=woff2 --output-file=text-400.woff2
make NotoSansHebrew-Regular NotoSans-Regular ui-400.woff
make NotoSansHebrew-Bold NotoSans-Bold ui-700.woff
make NotoSerifHebrew-Bold NotoSerif-Bold book-700.woff
plugins=../../plugins
make NotoSerifHebrew-Regular NotoSerif-Regular "$plugins/grace/fonts/serif-400.woff2"
make NotoSerifHebrew-Bold NotoSerif-Bold "$plugins/grace/fonts/serif-700.woff2"
make NotoSansHebrew-Regular NotoSans-Regular "$plugins/temple/fonts/sans-400.woff2"
make NotoSansHebrew-Bold NotoSans-Bold "$plugins/temple/fonts/sans-700.woff2"
# The licence text from the Debian copyright file, without its indentation.
sed -n '/^ PREAMBLE$/,/OTHER DEALINGS IN THE FONT SOFTWARE\.$/p' \
  /usr/share/doc/fonts-noto-core/copyright | sed 's/^ //; s/^\.$//' > OFL.txt
# A plugin package carries its own licence text, with the copyright line.
for plugin in grace temple; do
  printf '%s\n' 'Noto Serif Hebrew, Noto Sans Hebrew, Noto Serif and Noto Sans (subsets):' \
    'Copyright 2010-2020 Google Inc. and Google LLC.' \
    'This Font Software is licensed under the SIL Open Font License, Version 1.1.' '' \
    | cat - OFL.txt > "$plugins/$plugin/fonts/OFL.txt"
done
