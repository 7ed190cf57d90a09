#!/usr/bin/env bash
# The image optimisers side by side, on copies: our PNG optimiser against optipng -o0 and -o2
# (bytes and ms per image, pixels compared, totals and medians, the images where ours trails
# -o2), and jpegtran on cjpeg JPEGs (bytes saved, ms). Corpus: Qt-drawn PNGs (a 1920 x 1080
# interface, a gradient, an RGBA icon, 16-bit, up to 256 colours, grey; each at Qt's default and
# at quality 100), 50 Adwaita icons, and cjpeg JPEGs. Installs optipng and adwaita-icon-theme
# when missing (neither is part of the program or its tests). Nothing here runs in CI.
# BENCH_BASELINE=REV adds our optimiser as it was at git revision REV, run on its own copy of each
# image in the same loop: its bytes and ms, whether today's output is byte for byte the same, and
# its totals.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=SCRIPTDIR/../../bench-release.sh
. "$here/../../bench-release.sh"

missing=()
command -v optipng >/dev/null || missing+=(optipng)
[ -d /usr/share/icons/Adwaita ] || missing+=(adwaita-icon-theme)
if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

release_build vantrel_platform
# shellcheck disable=SC2046
g++ -std=c++20 -O2 -DNDEBUG -fPIC -I"$repo" $(pkg-config --cflags Qt6Gui) "$here/bench-images.cc" \
  "$repo/platform/png/PngOptimiser.cpp" "$out/libvantrel_core.a" \
  $(pkg-config --libs Qt6Gui libpng zlib) -lcrypto -pthread -o "$out/bench-images"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
base="${BENCH_BASELINE:-}"
if [ -n "$base" ]; then
  mkdir -p "$work/base/platform/png"
  git -C "$repo" show "$base:platform/png/PngOptimiser.cpp" >"$work/base/platform/png/PngOptimiser.cpp"
  git -C "$repo" show "$base:platform/png/PngOptimiser.h" >"$work/base/platform/png/PngOptimiser.h"
  # shellcheck disable=SC2046
  g++ -std=c++20 -O2 -DNDEBUG -fPIC -I"$work/base" -I"$repo" $(pkg-config --cflags Qt6Gui) "$here/bench-images.cc" \
    "$work/base/platform/png/PngOptimiser.cpp" "$out/libvantrel_core.a" \
    $(pkg-config --libs Qt6Gui libpng zlib) -lcrypto -pthread -o "$out/bench-images-base"
fi
mkdir -p "$work/corpus"
QT_QPA_PLATFORM=offscreen "$out/bench-images" corpus "$work/corpus"
mapfile -t icons < <(find /usr/share/icons/Adwaita -name '*.png' | sort)
for icon in "${icons[@]:0:50}"; do
  cp "$icon" "$work/corpus/adwaita-$(echo "$icon" | md5sum | cut -c1-8)-$(basename "$icon")"
done

ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s%N); echo $(((e - s) / 1000000)); }

echo "cores: $(nproc)"
printf '%-48s %9s %9s %7s %9s %7s %9s %7s %-6s' image in ours ms o0 ms o2 ms pixels
[ -z "$base" ] || printf ' %9s %7s %s' base ms bytes
printf '\n'
rows="$work/rows"
: >"$rows"
for f in "$work"/corpus/*.png; do
  name=$(basename "$f")
  for v in ours o0 o2 base; do cp "$f" "$work/$v.png"; done
  read -r _ in after ours_ms < <(QT_QPA_PLATFORM=offscreen "$out/bench-images" ours "$work/ours.png")
  base_after=- base_ms=0 same_bytes=-
  if [ -n "$base" ]; then
    read -r _ _ base_after base_ms < <(QT_QPA_PLATFORM=offscreen "$out/bench-images-base" ours "$work/base.png")
    same_bytes=$(cmp -s "$work/ours.png" "$work/base.png" && echo same || echo DIFFER)
  fi
  o0_ms=$(ms optipng -quiet -o0 "$work/o0.png")
  o2_ms=$(ms optipng -quiet -o2 "$work/o2.png")
  o0=$(stat -c %s "$work/o0.png")
  o2=$(stat -c %s "$work/o2.png")
  same=$(QT_QPA_PLATFORM=offscreen "$out/bench-images" same "$f" "$work/ours.png")
  printf '%-48s %9s %9s %7s %9s %7s %9s %7s %-6s' "${name:0:48}" "$in" "$after" "$ours_ms" "$o0" "$o0_ms" "$o2" "$o2_ms" "$same"
  [ -z "$base" ] || printf ' %9s %7s %s' "$base_after" "$base_ms" "$same_bytes"
  printf '\n'
  echo "$name $in $after $ours_ms $o0 $o0_ms $o2 $o2_ms $same $base_after $base_ms $same_bytes" >>"$rows"
done

awk -v base="$base" '{ i += $2; a += $3; am[NR] = $4; at += $4; o0 += $5; o0m[NR] = $6; o2 += $7; o2m[NR] = $8; o2t += $8
    if ($3 > $7) trail = trail " " $1
    if ($9 != "equal") differ = differ " " $1
    if (base != "") { b += $10; bt += $11; if ($12 != "same") changed = changed " " $1 } }
  function median(v, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
  END { printf "images: %d\n", NR
        printf "totals: in %d, ours %d, -o0 %d, -o2 %d bytes\n", i, a, o0, o2
        printf "total ms: ours %.0f, -o2 %d (ours / -o2 = %.2f)\n", at, o2t, o2t ? at / o2t : 0
        printf "median ms: ours %s, -o0 %s, -o2 %s\n", median(am, NR), median(o0m, NR), median(o2m, NR)
        printf "ours larger than -o2:%s\n", trail == "" ? " none" : trail
        printf "pixels differ:%s\n", differ == "" ? " none" : differ
        if (base != "") {
          printf "baseline %s: %d bytes, %.0f ms (ours / baseline = %.2f)\n", base, b, bt, bt ? at / bt : 0
          printf "bytes differ from the baseline:%s\n", changed == "" ? " none" : changed } }' "$rows"

echo
echo "JPEG (jpegtran -copy all -optimize on cjpeg output):"
for q in 75 90; do
  for src in "$work"/corpus/ui.png "$work"/corpus/gradient.png; do
    QT_QPA_PLATFORM=offscreen "$out/bench-images" ppm "$src" "$work/src.ppm"
    cjpeg -quality "$q" "$work/src.ppm" >"$work/in.jpg"
    t=$(ms sh -c "jpegtran -copy all -optimize '$work/in.jpg' > '$work/out.jpg'")
    printf '%-20s q%-3s %9s -> %9s bytes, %s ms\n' "$(basename "$src")" "$q" "$(stat -c %s "$work/in.jpg")" \
      "$(stat -c %s "$work/out.jpg")" "$t"
  done
done
