#!/usr/bin/env bash
# The real program, headless, restarted over a station's archive folder: an archive-flag group (files kept,
# their archive flag cleared once each is on its cart) over real audio of a station's sizes. What the program
# reads from its start until its first check after the restart is finished, and how long that check takes,
# against a plain listing of the folder with a stat of each file. The target: no file is read in full.
#
# The folder, made once with the ffmpeg command and used for every program and case: WAVE files of songs and
# shows (44.1 kHz 16-bit stereo, 4 to 60 min) and MP3 files at 256 kbit/s of 3 to 10 min (six per GiB), each its
# own: noise that swells and falls under tones that glide, a different seed and pitch for each file.
#
# For each program, two cases, each from a fresh profile and an empty store; every file of the folder is
# imported by the first run (its log tells each import and each cleared flag), then:
#  a. stopped right after the imports: SIGTERM as soon as the log tells the last cleared flag;
#  b. stopped later: after the imports, one further check passes, then SIGTERM.
# Then the program starts again with the folder's files and the store's files dropped from the page cache (as
# after a reboot) and its first two checks are watched in its trace: the bytes it read (rchar and read_bytes of
# /proc/<pid>/io) from its start until the end of each check, what it had read when the first check began (its
# own start-up), and each check's time. A file was read in full when the bytes read until the end of the first
# check reach the smallest file's size. The restarted run must import nothing again: it is told if it did.
#
# Run: bench/program_restart.sh [build folder] [GiB]   (defaults: build, 5)
# With BASELINE=<another build folder>, the same cases run with that build's program too (its own fresh profile
# and store, the same files), so that a change is measured before and after in the same run.
# The files live in a temporary folder (TMPDIR), removed at the end: about twice the size given is needed.
# Bytes read are exact; times are those of whatever else the machine does meanwhile.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
gib=${2:-5}
programs=("$build/cartfeeder")
[[ -n ${BASELINE:-} ]] && programs+=("$(cd "$BASELINE" && pwd)/cartfeeder")
for run in "${programs[@]}"; do
    [[ -x $run ]] || { echo "no program at $run" >&2; exit 1; }
done

work=$(mktemp -d)
pid=
cleanup() {
    if [[ -n $pid ]]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export CARTFEEDER_HOME=$work/home QT_QPA_PLATFORM=offscreen
tool="$CARTFEEDER_HOME/ProgramData/Halvane/Trackvault v3/Tools/Cartfeeder/Profiles/Default"
archive=$work/archive
mkdir -p "$archive"

# --- the folder, made once ---
# One file of programme-like sound: kind (wav or mp3), number, minutes.
make_file() {
    local kind=$1 n=$2 minutes=$3 seconds low high codec
    seconds=$((minutes * 60))
    low=$((110 + 37 * (n % 11)))
    high=$((440 + 53 * (n % 13)))
    if [[ $kind == wav ]]; then codec=(-c:a pcm_s16le); else codec=(-c:a libmp3lame -b:a 256k); fi
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "anoisesrc=d=$seconds:c=pink:r=44100:a=0.3:seed=$((n + 1))" \
        -f lavfi -i "sine=f=$low:r=44100:d=$seconds" \
        -f lavfi -i "sine=f=$high:r=44100:d=$seconds" \
        -filter_complex "[0]volume='0.35+0.3*sin(2*PI*0.13*t)':eval=frame[n];[1]vibrato=f=0.1:d=0.6[a];[2]vibrato=f=0.13:d=0.4[b];[n][a][b]amix=inputs=3,aformat=sample_fmts=s16:channel_layouts=stereo" \
        "${codec[@]}" "$archive/$(if [[ $kind == wav ]]; then printf 'Show %03d.wav' "$n"; else printf 'Song %03d.mp3' "$n"; fi)"
}
target=$(python3 -c "print(int($gib * 2**30))")
mp3s=$(python3 -c "print(max(3, round($gib * 6)))")
made_start=$(date +%s.%N)
bytes=0
files=()
for ((i = 0; i < mp3s; i++)); do
    minutes=$((3 + (i * 5) % 8))
    files+=("mp3 $i $minutes")
    bytes=$((bytes + minutes * 60 * 256000 / 8))
done
wave_minutes=(4 8 30 60)
for ((i = 0; bytes < target; i++)); do
    minutes=${wave_minutes[i % 4]}
    files+=("wav $i $minutes")
    bytes=$((bytes + minutes * 60 * 44100 * 4))
done
# Longest first, a few at a time: the machine is shared.
while read -r kind n minutes; do
    while (($(jobs -rp | wc -l) >= 4)); do wait -n; done
    make_file "$kind" "$n" "$minutes" &
done < <(printf '%s\n' "${files[@]}" | sort -k3,3nr)
wait
count=$(find "$archive" -type f -size +0 | wc -l)
((count == ${#files[@]})) || { echo "ffmpeg could not make every file" >&2; exit 1; }
smallest=$(find "$archive" -type f -printf '%s\n' | sort -n | head -n 1)
python3 - "$archive" "$made_start" <<'EOF'
import os, sys, time
folder, start = sys.argv[1], float(sys.argv[2])
sizes = {}
for name in os.listdir(folder):
    sizes.setdefault(name.rsplit(".", 1)[1].upper(), []).append(os.path.getsize(os.path.join(folder, name)))
every = [s for kind in sizes.values() for s in kind]
kinds = ", ".join(f"{len(v)} {k} ({sum(v) / 2**20:.1f} MiB)" for k, v in sorted(sizes.items()))
print(f"{len(every)} files, {sum(every) / 2**30:.2f} GiB, made in {time.time() - start:.0f} s: {kinds}; "
      f"{min(every) / 2**20:.1f} to {max(every) / 2**20:.1f} MiB each")
EOF

# --- the program ---
log() {
    cat "$CARTFEEDER_HOME"/ProgramData/*/*/Trackvault/Logs/Cartfeeder/*.log \
        "$CARTFEEDER_HOME"/ProgramData/*/*/*/*/Trackvault/Logs/Cartfeeder/*.log 2>/dev/null || true
}
told() { log | grep -c "$1" || true; }
traced() { cat "$CARTFEEDER_HOME"/DebugFiles/*.log 2>/dev/null | grep -c "$1" || true; }
start_program() {
    rm -rf "$CARTFEEDER_HOME/DebugFiles"
    "$1" /SILENT /Profile=Default /DEBUG=NORMAL >"$work/program.log" 2>&1 &
    pid=$!
}
stop_program() {
    kill -TERM "$pid"
    wait "$pid" || true
    pid=
}
# A fresh profile made by the program given (an empty store), with one archive-flag group over the folder.
fresh_home() {
    rm -rf "$CARTFEEDER_HOME"
    start_program "$1"
    until log | grep -qs "Loaded Settings OK"; do
        kill -0 "$pid" || { echo "$1 did not start: $(cat "$work/program.log")" >&2; exit 1; }
        sleep 0.1
    done
    stop_program
    mkdir -p "$tool"
    {
        printf '[General]\nNumberGroups=1\nCheckInterval=3\n[Group1]\nName=Archive\nEnabled=1\n'
        printf 'Directory=%s\nStartHDRef=1\nEndHDRef=99999\nImportNumberedFiles=0\n' "$archive"
        printf 'DeleteAfterImport=0\nUseArchiveBit=1\n'
    } >"$tool/Importer.ini"
}
# The folder's files and the tool's own (the store's audio among them) out of the page cache, as after a reboot.
drop_from_cache() {
    python3 - "$archive" "$CARTFEEDER_HOME" <<'EOF'
import os, sys
for top in sys.argv[1:]:
    for folder, _, names in os.walk(top):
        for name in names:
            try:
                fd = os.open(os.path.join(folder, name), os.O_RDONLY)
            except OSError:
                continue
            os.fdatasync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            os.close(fd)
EOF
}
listing() {
    local t0 t1
    t0=$(date +%s.%N)
    find "$archive" -type f -printf '%s %T@\n' >/dev/null
    t1=$(date +%s.%N)
    python3 -c "print(f'{$t1 - $t0:.3f}')"
}

# The run that imports every file, stopped right after the imports or after one further check.
import_run() {
    local run=$1 case=$2 finished
    fresh_home "$run"
    start_program "$run"
    while (($(told "Successfully cleared Archive flag") < count)); do sleep 0.05; done
    if [[ $case == later ]]; then
        # The check that imported did something: the first check that did nothing is the further one.
        finished=$(traced "CheckGroups:Finished - nothing done")
        while (($(traced "CheckGroups:Finished - nothing done") <= finished)); do sleep 0.1; done
    fi
    stop_program
    (($(told "Imported '") == count)) || { echo "not every file was imported once" >&2; exit 1; }
}

# The restart: the program started afresh and watched until its second check is finished. Samples
# /proc/<pid>/io as the trace tells each check's start and end.
restart_run() {
    local run=$1 shown=$2 imports
    imports=$(told "Imported '")
    rm -rf "$CARTFEEDER_HOME/DebugFiles"
    drop_from_cache
    python3 - "$run" "$CARTFEEDER_HOME/DebugFiles" "$work/program.log" "$smallest" "$shown" \
        "$(listing)" <<'EOF'
import glob, os, signal, subprocess, sys, time
run, trace_dir, output, smallest, shown, listing = sys.argv[1:7]
smallest = int(smallest)

def io(pid):
    values = {}
    with open(f"/proc/{pid}/io") as f:
        for line in f:
            key, value = line.split(":")
            values[key] = int(value)
    return values["rchar"], values["read_bytes"]

def stamp(line):
    h, m, s = line[:11].split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)

with open(output, "w") as out:
    program = subprocess.Popen([run, "/SILENT", "/Profile=Default", "/DEBUG=NORMAL"], stdout=out, stderr=out)


def watch():
    """Each check: [start stamp, io at its start, end stamp, io at its end, what told its end]."""
    checks = []
    seen = 0
    pending = ""
    deadline = time.monotonic() + 3600
    while len(checks) < 2 or checks[-1][2] is None:
        if time.monotonic() > deadline or program.poll() is not None:
            sys.exit(f"the program's checks were not seen ({checks})")
        text = ""
        for name in sorted(glob.glob(os.path.join(trace_dir, "*.log"))):
            with open(name, encoding="utf-8", errors="replace") as f:
                text += f.read()
        # Sampled after the trace was read: what the program read before the lines seen is all in it.
        sample = io(program.pid)
        pending += text[seen:]
        seen = len(text)
        lines = pending.split("\n")
        pending = lines.pop()
        for line in lines:
            if " Check Group 1" in line:
                if checks and checks[-1][2] is None:
                    # The check did something: no line tells its end; taken at the next check's start.
                    checks[-1][2:] = [stamp(line), sample, "the next check's start"]
                if len(checks) < 2:
                    checks.append([stamp(line), sample, None, None, None])
            elif "CheckGroups:Finished" in line and checks and checks[-1][2] is None:
                checks[-1][2:] = [stamp(line), sample, "its trace"]
        time.sleep(0.005)
    return checks


try:
    checks = watch()
finally:
    program.send_signal(signal.SIGTERM)
    program.wait()

mib = lambda b: f"{b / 2**20:.1f} MiB"
first = checks[0]
print(f"{shown}:")
print(f"  start-up until the first check began: {mib(first[1][0])} read (read_bytes {mib(first[1][1])})")
for number, (start, _, end, at_end, by) in zip(("first", "second"), checks):
    print(f"  {number} check after the restart: {end - start:.2f} s; read from the program's start to its end"
          f" {mib(at_end[0])} (read_bytes {mib(at_end[1])}); end from {by}")
print(f"  listing of the folder with a stat of each file: {listing} s")
full = first[3][0] >= smallest
print(f"  a file read in full (at least the smallest file, {mib(smallest)}, read by the end of the first"
      f" check): {'YES' if full else 'no'}")
EOF
    (($(told "Imported '") == imports)) || echo "  the restarted program imported a file again"
}

for run in "${programs[@]}"; do
    for case in right later; do
        import_run "$run" "$case"
        if [[ $case == right ]]; then
            restart_run "$run" "$run, stopped right after the imports, restarted"
        else
            restart_run "$run" "$run, stopped after one further check, restarted"
        fi
    done
    rm -rf "$CARTFEEDER_HOME"
done
