#!/usr/bin/env bash
# What the designer costs at rest and while a control is dragged, beside Qt
# Designer (Debian's qttools5-dev-tools, `designer`) in the same run, on the
# same screens and under the same X input.
#
#   designer_cpu.sh TOVRA [ROUNDS] [MOVES]
#
# Starts Xvfb (a free display). For each of two screens (the reverb screen,
# examples/reverb.form and its Qt twin bench/reverb.ui; and a form of 1 000
# controls, 25 columns and 40 rows of 60 x 20-pixel sliders, buttons and
# labels, written as both kinds of file here), each designer in turn, alone
# on the display, in a window of 1200 x 720:
#   idle  the CPU of the designer over IDLE seconds (5) after it settled, as
#         a share of one core;
#   drag  one xdotool command presses a control and moves it MOVES (400)
#         times between two places 27 pixels apart, 4 ms between moves, and
#         lets go: the CPU of the designer and of the X server over it.
# Then Ctrl+S; the saved file must hold the control at a new place (the
# drag was a real one). ROUNDS rounds (3), every designer in each; medians.
# Each designer gets a home of its own, so no setting of a run reaches
# another.
set -euo pipefail

tovra=$1
rounds=${2:-3}
moves=${3:-400}
idle_seconds=5
for tool in Xvfb xdotool xwininfo xprop python3 designer; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup installs it)"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
xvfb="" app=""
cleanup() {
  for pid in $app $xvfb; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

poll() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < until)) || return 1
    sleep 0.1
  done
}

# CPU of a process in nanoseconds: its live threads' schedstat run time
# where the kernel keeps it, else stat's utime + stime.
hz=$(getconf CLK_TCK)
cpu() {
  local ns=0 t
  for t in /proc/$1/task/*/schedstat; do
    [ -r "$t" ] && ns=$((ns + $(cut -d' ' -f1 "$t")))
  done
  if ((ns == 0)); then
    ns=$(awk -v hz="$hz" '{ sub(/.*\) /, ""); printf "%d", ($12 + $13) * 1e9 / hz }' "/proc/$1/stat")
  fi
  echo "$ns"
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
poll 10 test -s "$work/display" || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY GDK_SCALE

# ---- The screens ------------------------------------------------------------------------------

cp "$here/../examples/reverb.form" "$work/reverb.form"
cp "$here/reverb.ui" "$work/reverb.ui"
"$tovra" describe --json >"$work/catalogue.json"
python3 - "$work" <<'EOF'
import json, sys
work = sys.argv[1]
clsid = {c["progId"]: c["clsid"] for c in json.load(open(work + "/catalogue.json"))["classes"]}
columns, rows, w, h = 25, 40, 60, 20
ours = ["TovraCtl.Slider1", "TovraCtl.Button1", "TovraCtl.Label1"]
qt = ["QSlider", "QPushButton", "QLabel"]
controls, widgets = [], []
for i in range(columns * rows):
    x, y = (i % columns) * w, (i // columns) * h
    controls.append({"name": "C%d" % i, "class": ours[i % 3], "clsid": clsid[ours[i % 3]],
                     "left": x * 15, "top": y * 15, "width": w * 15, "height": h * 15, "properties": {}})
    extra = '<property name="orientation"><enum>Qt::Horizontal</enum></property>' if i % 3 == 0 else \
            '<property name="text"><string>C%d</string></property>' % i
    widgets.append('  <widget class="%s" name="C%d"><property name="geometry"><rect><x>%d</x><y>%d</y>'
                   '<width>%d</width><height>%d</height></rect></property>%s</widget>' % (qt[i % 3], i, x, y, w, h, extra))
json.dump({"format": "tovra-form", "version": 1, "title": "Thousand", "width": columns * w * 15,
           "height": rows * h * 15, "backcolor": 2147483663, "controls": controls},
          open(work + "/thousand.form", "w"), indent=1)
open(work + "/thousand.ui", "w").write(
    '<?xml version="1.0" encoding="UTF-8"?>\n<ui version="4.0">\n <class>Thousand</class>\n'
    ' <widget class="QWidget" name="Thousand"><property name="geometry"><rect><x>0</x><y>0</y>'
    '<width>%d</width><height>%d</height></rect></property>\n%s\n </widget>\n <resources/>\n'
    ' <connections/>\n</ui>\n' % (columns * w, rows * h, "\n".join(widgets)))
EOF

# The control dragged, by the centre of its rectangle in pixels of the form:
# the reverb screen's Bypass button, and the 1 000's C26 (a label).
grab_reverb="222 304"
grab_thousand="90 30"
# Where the form's top left lies in each designer's window of 1200 x 720
# (ours: design/Designer.h's layout; Qt Designer's: its first form window
# in the docked layout of a fresh home).
origin_tovra="158 27"
origin_qt="265 88"

# ---- One designer on one screen ---------------------------------------------------------------

window_of() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
has_window_of() { [ -n "$(window_of "$1")" ]; }

# run KIND SCREEN: prints "IDLE_PERCENT DRAG_MS X_MS".
run() {
  local kind=$1 screen=$2 home="$work/home-$1-$2-$RANDOM" file title origin grab win
  mkdir -p "$home"
  if [ "$kind" = tovra ]; then
    file="$work/$screen-$RANDOM.form"
    cp "$work/$screen.form" "$file"
    title="^$(basename "$file") - tovra design\$"
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state "$tovra" design "$file" \
      >"$work/$kind.out" 2>"$work/$kind.err" &
    origin=$origin_tovra
  else
    file="$work/$screen-$RANDOM.ui"
    cp "$work/$screen.ui" "$file"
    title="^Qt Designer\$"
    HOME=$home XDG_CONFIG_HOME=$home/config designer "$file" >"$work/$kind.out" 2>"$work/$kind.err" &
    origin=$origin_qt
  fi
  app=$!
  poll 30 has_window_of "$title" || { echo "no window for $kind" >&2; cat "$work/$kind.err" >&2; exit 1; }
  win=$(window_of "$title")
  xdotool windowsize "$win" 1200 720
  sleep 3  # settle: fonts, the first frames, Qt's delayed layout
  local before saved_before
  saved_before=$(sha256sum <"$file")

  before=$(cpu "$app")
  sleep "$idle_seconds"
  local idle_ns=$(($(cpu "$app") - before))

  grab=grab_$screen
  read -r gx gy <<<"${!grab}"
  read -r ox oy <<<"$origin"
  local x=$((ox + gx)) y=$((oy + gy)) i cmds
  cmds=(mousemove --window "$win" "$x" "$y" mousedown 1)
  for ((i = 0; i < moves; ++i)); do
    cmds+=(mousemove --window "$win" $((x + (i % 2 ? 27 : 54))) "$y" sleep 0.004)
  done
  cmds+=(mouseup 1)
  xdotool mousemove --window "$win" "$x" "$y" sleep 0.3
  local t0 x0 t1 x1
  t0=$(cpu "$app") x0=$(cpu "$xvfb")
  xdotool "${cmds[@]}"
  sleep 0.5
  t1=$(cpu "$app") x1=$(cpu "$xvfb")

  xdotool key --window "$win" ctrl+s
  changed() { [ "$(sha256sum <"$file")" != "$saved_before" ]; }
  poll 10 changed || { echo "$kind did not save a moved control on $screen: the drag missed" >&2; exit 1; }
  kill -KILL "$app"
  wait "$app" 2>/dev/null || true
  app=""
  awk -v i="$idle_ns" -v s="$idle_seconds" -v t=$((t1 - t0)) -v x=$((x1 - x0)) \
    'BEGIN { printf "%.2f %.0f %.0f\n", i / s / 1e7, t / 1e6, x / 1e6 }'
}

# The median of numbers on stdin, with their range: "MEDIAN (MIN-MAX)".
median() {
  sort -n | awk '{ v[NR] = $1 } END {
    m = v[int((NR + 1) / 2)]
    if (NR > 1) printf "%s (%s-%s)", m, v[1], v[NR]; else printf "%s", m
  }'
}
column_of() { cut -d' ' -f"$2" "$1" | median; }

for screen in reverb thousand; do
  for kind in tovra qt; do : >"$work/$screen-$kind"; done
done
for ((r = 1; r <= rounds; ++r)); do
  for screen in reverb thousand; do
    for kind in tovra qt; do run "$kind" "$screen" >>"$work/$screen-$kind"; done
  done
done

echo "designers at rest and dragging ($rounds rounds, medians and ranges; $moves moves, 4 ms apart; Xvfb):"
printf '%-10s %-14s %-22s %-22s %-22s\n' screen designer "idle CPU (% of a core)" "drag CPU (ms)" "X server (ms)"
for screen in reverb thousand; do
  for kind in tovra qt; do
    f="$work/$screen-$kind"
    printf '%-10s %-14s %-22s %-22s %-22s\n' "$screen" "$([ $kind = tovra ] && echo "tovra design" || echo "Qt Designer")" \
      "$(column_of "$f" 1)" "$(column_of "$f" 2)" "$(column_of "$f" 3)"
  done
  t=$(cut -d' ' -f2 "$work/$screen-tovra" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  q=$(cut -d' ' -f2 "$work/$screen-qt" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo "  $screen: tovra design's drag is $(awk -v t="$t" -v q="$q" 'BEGIN { printf "%.2f", t / q }')x Qt Designer's"
done
