#!/usr/bin/env bash
# Makes the carried plugins' Hebrew fonts (letters, vowel points and
# cantillation marks, with Latin digits and punctuation merged in) and their
# licence text from Debian's fonts-noto-core with fonttools' subsetter and
# merger. Build-time only: the results are committed. Needs fonts-noto-core,
# python3-fonttools and python3-brotli.
set -euo pipefail
cd "$(dirname "$0")"
src=/usr/share/fonts/truetype/noto
py=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
hebrew='U+0591-05C7,U+05D0-05EA,U+05F0-05F4,U+200E-200F,U+25CC'
latin='U+0020-007E,U+00A0,U+00AB,U+00B7,U+00BB,U+00D7,U+2010-2014,U+2018-201E,U+2022,U+2026,U+2212'
features='kern,liga,ccmp,locl,mark,mkmk'
# make <Hebrew face> <Latin face> <output>
make() {
  $py -m fontTools.subset "$src/$1.ttf" --unicodes="$hebrew" --no-hinting \
    --layout-features="$features" --output-file="$tmp/heb.ttf"
  $py -m fontTools.subset "$src/$2.ttf" --unicodes="$latin" --no-hinting \
    --layout-features="$features" --output-file="$tmp/lat.ttf"
  $py -m fontTools.merge "$tmp/heb.ttf" "$tmp/lat.ttf" --output-file="$tmp/both.ttf"
  $py -m fontTools.subset "$tmp/both.ttf" --unicodes='*' --layout-features='*' \
    --flavor=woff2 --output-file="$3"
}
make NotoSerifHebrew-Regular NotoSerif-Regular grace/fonts/serif-400.woff2
make NotoSerifHebrew-Bold NotoSerif-Bold grace/fonts/serif-700.woff2
make NotoSansHebrew-Regular NotoSans-Regular temple/fonts/sans-400.woff2
make NotoSansHebrew-Bold NotoSans-Bold temple/fonts/sans-700.woff2
# The copyright line and the licence text from the Debian copyright file,
# without its indentation.
for plugin in grace temple; do
  { printf 'Noto Serif Hebrew, Noto Sans Hebrew, Noto Serif and Noto Sans (subsets):\n'
    printf 'Copyright 2010-2020 Google Inc. and Google LLC.\n'
    printf 'This Font Software is licensed under the SIL Open Font License, Version 1.1.\n\n'
    sed -n '/^ PREAMBLE$/,/OTHER DEALINGS IN THE FONT SOFTWARE\.$/p' \
    /usr/share/doc/fonts-noto-core/copyright | sed 's/^ //; s/^\.$//'
  } > "$plugin/fonts/OFL.txt"
done
