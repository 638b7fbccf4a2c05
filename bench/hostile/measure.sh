#!/usr/bin/env bash
# Makes the hostile and the valid files of the hardening round and measures what grading
# each costs, through the app's model, for the whole tree of processes a run starts (the app
# and its page helpers); then times the ordinary files side by side. Run it on one build,
# then again on another with the same data folder: the files are made once and kept, so both
# runs grade the same bytes.
#
#   bench/hostile/measure.sh [files | hostile [NAME…] | speed | all]     (all when none)
#   OVELLE_HOSTILE_OUT=<a run's folder> bench/hostile/measure.sh table   (its tables again, from its logs)
#
# Environment (defaults in brackets):
#   OVELLE_BUILD        the build folder [<repo>/build]
#   OVELLE_HOSTILE_DATA where the files are made and kept [<build>/bench/hostile-data]
#   OVELLE_HOSTILE_OUT  where this run's logs and results go [<data>/runs-<date>]
#   OVELLE_HOSTILE_LIMIT  seconds a run may take before it is killed [400]
#   OVELLE_HOSTILE_AFTER  milliseconds from the drop to the cancel [2000]
#   OVELLE_HOSTILE_RUNS   runs of each ordinary file [5]
#   OVELLE_HOSTILE_ALL=1  grade the 5,000-page file too (about 3.5 hours before the fix)
#   OVELLE_COMPARE_BUILD  another build to time the ordinary files with, run for run beside this one
#
# Per file: the time from the drop to the message (`model-grade --model-only`), CPU time and
# peak PSS of the whole process tree (`watch`), what the teacher is told, and the time from
# the cancel to the job's end (`cancel --model`). results.md in the output folder holds the
# tables; each run's own output is beside it.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${OVELLE_BUILD:-$repo/build}
dev=$build/bench/ovelle-dev
data=${OVELLE_HOSTILE_DATA:-$build/bench/hostile-data}
out=${OVELLE_HOSTILE_OUT:-$data/runs-$(date +%Y%m%d-%H%M%S)}
limit=${OVELLE_HOSTILE_LIMIT:-400}
after=${OVELLE_HOSTILE_AFTER:-2000}
runs=${OVELLE_HOSTILE_RUNS:-5}
workers=4
export QT_QPA_PLATFORM=offscreen

[ -x "$dev" ] || { echo "No harness at $dev: build first (cmake --build build -j4)." >&2; exit 1; }
mkdir -p "$data"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  # Qt warns on every start without one.
  export XDG_RUNTIME_DIR=$data/runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi
test=$data/test.json

# item | file | how it is made (`ovelle-dev hostile` arguments; --exam adds the test)
files=(
  "1|shared-xobjects.pdf|shared-xobjects"
  "1|xref-overlapping.pdf|xref-overlapping"
  "1|xref-100k-subsections.pdf|xref-sparse --count 100000"
  "1|xref-200k-subsections.pdf|xref-sparse --count 200000"
  "1|jpeg-20000-scans.jpg|jpeg-scans --count 20000"
  "1|jpeg-5000-scans.jpg|jpeg-scans --count 5000"
  "2|endless-40-pages.pdf|endless-pages --count 40"
  "2|endless-5000-pages.pdf|endless-pages --count 5000"
  "2|jpeg-8000-30000-empty-scans.jpg|jpeg-empty-scans --count 30000"
  "4|gs-title.pdf|gs-title --exam"
  "4|gs-title-bilevel.pdf|gs-title --exam --bilevel"
  "4|pdfa-title.pdf|pdfa-title --exam"
  "4|pdfa-title-vector.pdf|pdfa-title --exam --vector"
  "4|qt-title.pdf|qt-title --exam"
  "4|bookmarks.pdf|bookmarks --exam"
  "4|text-obj.pdf|text-obj --exam"
  "4|text-obj-bilevel.pdf|text-obj --exam --bilevel"
)
copier=$data/copier-30.pdf
tiff=$data/class-300-g4.tif

make_files() {
  if [ ! -f "$test" ]; then
    # The copier benchmark's test, with a fixed identifier so its sheet code, and so every
    # scan made from it, is the same each time.
    "$dev" exam --questions 50 --choices 4 --id-digits 6 --paper letter --versions 2 --seed 20261001 \
      --id 0C0FFEE0-7300-4000-8000-000000000073 --title "Unit 7 quiz" -o "$test" || exit 1
  fi
  local entry item name how
  for entry in "${files[@]}"; do
    IFS='|' read -r item name how <<<"$entry"
    [ -f "$data/$name" ] && continue
    # shellcheck disable=SC2086
    "$dev" hostile ${how/--exam/--exam $test} -o "$data/$name" || exit 1
  done
  [ -f "$copier" ] || "$dev" simulate "$test" --students 30 --distort --seed 1 -o "$copier" || exit 1
  if [ ! -f "$tiff" ]; then
    "$dev" simulate "$test" --students 300 --distort --seed 1 -o "$data/class-300.pdf" || exit 1
    "$dev" group4 "$data/class-300.pdf" -o "$tiff" || exit 1
    rm -f "$data/class-300.pdf"  # 227 MB, and only the TIFF is graded
  fi
}

# A value from a watch report.
report() { sed -n "s/^$2=//p" "$1" 2>/dev/null; }

size_of() { stat -c %s "$1" | awk '{ printf($1 >= 1e6 ? "%.2f MB" : "%.1f KB", $1 >= 1e6 ? $1 / 1e6 : $1 / 1e3) }'; }

# One file: graded through the model, then cancelled during its costly step.
measure_file() {
  local item=$1 name=$2 file=$data/$2 base=$out/${2%.*}
  cut -d' ' -f1 /proc/loadavg >"$base.load"
  if [[ $name == endless-5000-pages.pdf && ${OVELLE_HOSTILE_ALL:-0} != 1 ]]; then
    echo "  $name: not graded (OVELLE_HOSTILE_ALL=1 grades it); cancelled only" >&2
  else
    echo "  $name: grading" >&2
    "$dev" watch --timeout "$limit" --report "$base.grade.watch" -- \
      "$dev" model-grade "$test" "$file" --model-only --rounds 1 >"$base.grade.log" 2>&1
  fi
  echo "  $name: cancelling after $after ms" >&2
  "$dev" watch --timeout "$limit" --report "$base.cancel.watch" -- \
    "$dev" cancel "$test" "$file" --after "$after" --model >"$base.cancel.log" 2>&1
}

# The table row of one measured file.
row() {
  local item=$1 name=$2 base=$out/${2%.*} time wall cpu pss procs message cancel
  wall="$(report "$base.grade.watch" wall | awk '{ printf("%.2f s", $1) }')"
  if [ -f "$base.grade.watch" ]; then
    if [ "$(report "$base.grade.watch" timed_out)" = 1 ]; then
      time="over $limit s"
      message="(none: killed at $limit s)"
    else
      time=$(sed -n 's/.*through the model: \([0-9.]*\) s.*/\1 s/p' "$base.grade.log")
      message=$(sed -n 's/^  result: //p' "$base.grade.log" | sed 's/|/\\|/g')
    fi
    cpu="$(report "$base.grade.watch" cpu) s"
    pss="$(report "$base.grade.watch" peak_pss_mb) MB"
    procs=$(report "$base.grade.watch" most_processes)
  else
    time="not run"; wall="–"; cpu="–"; pss="–"; procs="–"; message="–"
  fi
  if [ "$(report "$base.cancel.watch" timed_out)" = 1 ]; then
    cancel="over $((limit - after / 1000)) s (killed at $limit s)"
  elif grep -q "ended before the cancel" "$base.cancel.log" 2>/dev/null; then
    cancel="ended before the cancel"
  else
    cancel=$(sed -n 's/.*the job ended \([0-9.]*\) s after.*/\1 s/p' "$base.cancel.log")
  fi
  echo "| $item | $name | $(size_of "$data/$name") | $time | $wall | $cpu | $pss | $procs | $message | $cancel | $(cat "$base.load" 2>/dev/null) |"
}

hostile_heading() {
  echo "## Hostile and valid files ($(git -C "$repo" rev-parse --short HEAD))"
  echo
  echo "Time: drop to message through the app's model (\`model-grade --model-only\`). Process wall, CPU and peak PSS: the"
  echo "whole process tree of that run (\`watch\`, PSS summed every 25 ms), from the harness's start to its end, a 1 s idle"
  echo "heartbeat before the drop included. Cancel: \`cancel --model --after $after\`, the time from AppModel::cancelJob to"
  echo "the job's end. Load: the machine's 1-minute load average as the file's runs began ($(nproc) cores)."
  echo
  echo "| item | file | size | time | process wall | CPU | peak PSS | processes | what the teacher is told | cancel → end | load |"
  echo "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"
}

hostile() {
  local wanted=("$@") entry item name how
  hostile_heading >>"$out/results.md"
  for entry in "${files[@]}"; do
    IFS='|' read -r item name how <<<"$entry"
    if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then
      continue
    fi
    measure_file "$item" "$name"
    row "$item" "$name" | tee -a "$out/results.md"
  done
  echo >>"$out/results.md"
}

# The tables of a run already made, from its logs.
table() {
  local entry item name how
  hostile_heading
  for entry in "${files[@]}"; do
    IFS='|' read -r item name how <<<"$entry"
    [ -f "$out/${name%.*}.cancel.watch" ] && row "$item" "$name"
  done
  echo
  [ -f "$out/speed.builds" ] && speed_table
}

# min / median of the numbers on stdin, to two places.
min_median() { sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf("%.2f / %.2f", v[1], m) }'; }

# The builds timed side by side: this one ("A"), and another when OVELLE_COMPARE_BUILD names
# one ("B"): a build folder, or any folder holding bench/ovelle-dev and libexec/ovelle/ovelle-pages
# as a build does.
speed_builds() {
  echo "A|$build"
  [ -n "${OVELLE_COMPARE_BUILD:-}" ] && echo "B|$OVELLE_COMPARE_BUILD"
}

speed() {
  local i what file base entry label folder harness
  echo "  the ordinary files, $runs runs each, side by side" >&2
  cut -d' ' -f1-3 /proc/loadavg >"$out/speed.load-start"
  speed_builds >"$out/speed.builds"
  for i in $(seq "$runs"); do
    for what in copier tiff; do
      file=$copier; [ $what = tiff ] && file=$tiff
      while IFS='|' read -r label folder; do
        harness=$folder/bench/ovelle-dev
        base=$out/speed-$what-$label-$i
        "$dev" watch --report "$base.grade.watch" -- "$harness" grade "$test" "$file" --workers $workers \
          >"$base.grade.log" 2>&1 </dev/null
        "$dev" watch --report "$base.model.watch" -- "$harness" model-grade "$test" "$file" --model-only --rounds 1 \
          >"$base.model.log" 2>&1 </dev/null
      done <"$out/speed.builds"
    done
  done
  cut -d' ' -f1-3 /proc/loadavg >"$out/speed.load-end"
  speed_table | tee -a "$out/results.md"
}

speed_table() {
  local i what file label folder count
  count=$(ls "$out"/speed-copier-A-*.grade.watch | wc -l)
  echo "## Ordinary files side by side (load $(cat "$out/speed.load-start") at the start, $(cat "$out/speed.load-end") at the end, $(nproc) cores)"
  echo
  echo "$count runs of each, alternating file and build; min / median. Whole process: \`watch -- ovelle-dev grade test.json FILE"
  echo "--workers $workers\` (wall, CPU and peak PSS of the process tree). Through the model: \`model-grade test.json FILE"
  echo "--model-only --rounds 1\` (drop to message)."
  echo
  echo "| file | size | build | whole process, wall s | CPU s | peak PSS MB | through the model, s |"
  echo "| --- | --- | --- | --- | --- | --- | --- |"
  for what in copier tiff; do
    file=$copier; [ $what = tiff ] && file=$tiff
    while IFS='|' read -r label folder; do
      echo "| $(basename "$file") | $(size_of "$file") | $label: $folder |" \
        "$(for i in $(seq "$count"); do report "$out/speed-$what-$label-$i.grade.watch" wall; done | min_median) |" \
        "$(for i in $(seq "$count"); do report "$out/speed-$what-$label-$i.grade.watch" cpu; done | min_median) |" \
        "$(for i in $(seq "$count"); do report "$out/speed-$what-$label-$i.grade.watch" peak_pss_mb; done | min_median) |" \
        "$(for i in $(seq "$count"); do sed -n 's/.*through the model: \([0-9.]*\) s.*/\1/p' "$out/speed-$what-$label-$i.model.log"; done | min_median) |"
    done <"$out/speed.builds"
  done
  echo
}

command=${1:-all}
[ $# -gt 0 ] && shift
if [ "$command" = table ]; then
  table
  exit 0
fi
make_files
[ "$command" = files ] || mkdir -p "$out"
case $command in
  files) ls -l "$data" ;;
  hostile) hostile "$@" ;;
  speed) speed ;;
  all) hostile; speed ;;
  *) echo "usage: $0 [files | hostile [NAME…] | speed | all | table]" >&2; exit 2 ;;
esac
[ "$command" = files ] || echo "Results: $out/results.md" >&2
