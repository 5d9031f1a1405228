#!/usr/bin/env bash
# The real program, headless, against plain copies of the same files, in one run:
#  1. WAVE files of 10 s (noise and tones, each different) copied into a watched folder with "cp" and with
#     "cp -p" (old file times: the 2-second quiet rule never waits), as the program starts and (cp -p) once it
#     has made its first check, until every one is on a cart and deleted,
#     alternated three times with the same copy of the same files into a plain folder and "sync": the median
#     of the three ratios; the same files laid in the folder before the program starts, from the first
#     import to the last (the imports alone, whatever the check timer's phase); then, under strace, the
#     system calls the program makes per file and how often it opens each source and each copy;
#  2. MP3 files of 3 min moved in the same way, against decoding each with the ffmpeg command to null output
#     plus "cp" and "sync";
#  3. checks of a folder of already handled files (an archive-flag group), by the CPU time the program spends
#     per check while idle, against a listing of the folder with a stat of each file;
#  4. with an interval of 1 s, the time between the starts of checks while idle.
# Prints each figure and its ratio; for the copy by "cp", also the floor the 2-second quiet rule sets (the newest
# copied file's time + 2 s) against the same plain copy.
# Run: bench/program_road.sh [build folder] [WAVE files] [MP3 files] [handled files]
#      (defaults: build, 500, 50, 10000; a count of 0 leaves that part out)
# With BASELINE=<another build folder>, part 1 runs that build's program as well, alternated with this one in
# the same run, so that a change is measured before and after under the same load.
# With MAIL=1, the group tells every import by a Success mail to a local mail server (the tests' own), so that
# what the mails cost the road is measured too.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
waves=${2:-500}
mp3s=${3:-50}
handled=${4:-10000}
program=$build/cartfeeder
[[ -x $program ]] || { echo "no program at $program" >&2; exit 1; }

work=$(mktemp -d)
pid=
relay=
cleanup() {
    [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    [[ -n $relay ]] && kill "$relay" 2>/dev/null && wait "$relay" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mail_keys=()
if [[ ${MAIL:-0} == 1 ]]; then
    mkdir -p "$work/relay"
    /usr/bin/python3 "$(dirname "$0")/../tests/support/smtpserver.py" "$work/relay" >"$work/relay.port" &
    relay=$!
    until grep -qs '^PORT ' "$work/relay.port"; do sleep 0.05; done
    mail_keys=("NotifyEmailSender=Cartfeeder <cartfeeder@station.example>"
        "NotifySuccessEmailRecipients=music@station.example")
    mail_server="[SMTPServer]
Enabled=1
Address=127.0.0.1:$(sed -n 's/^PORT //p' "$work/relay.port")"
fi

export CARTFEEDER_HOME=$work/home QT_QPA_PLATFORM=offscreen
tool="$CARTFEEDER_HOME/ProgramData/Halvane/Trackvault v3/Tools/Cartfeeder/Profiles/Default"
watched=$work/watched

now() { date +%s.%N; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
seconds() { python3 -c "print(f'{$2 - $1:.3f}')"; }

# Starts the program (this build's, or the one given).
start_program() {
    "${1:-$program}" /SILENT /Profile=Default >"$work/program.log" 2>&1 &
    pid=$!
    # Started once the application log says the settings were read.
    for _ in $(seq 200); do
        grep -qs "Loaded Settings OK" "$CARTFEEDER_HOME"/ProgramData/*/*/Trackvault/Logs/Cartfeeder/*.log \
            "$CARTFEEDER_HOME"/ProgramData/*/*/*/*/Trackvault/Logs/Cartfeeder/*.log 2>/dev/null && return
        sleep 0.1
    done
    sleep 2
}
stop_program() {
    kill -TERM "$pid"
    wait "$pid" || true
    pid=
}
# Importer.ini with a check every second and one folder group; extra keys for the group follow.
settings() {
    mkdir -p "$tool"
    {
        printf '[General]\nNumberGroups=1\nCheckInterval=1\n[Group1]\nName=Bench\nEnabled=1\n'
        printf 'Directory=%s\nStartHDRef=1\nEndHDRef=99999\nImportNumberedFiles=0\n' "$watched"
        printf '%s\n' "$@" ${mail_keys[@]+"${mail_keys[@]}"}
        if [[ -n ${mail_server:-} ]]; then printf '%s\n' "$mail_server"; fi
    } >"$tool/Importer.ini"
}
wait_until_empty() {
    while [[ -n $(find "$1" -maxdepth 1 -type f -print -quit) ]]; do sleep 0.02; done
}

# --- the files, made once: one long recording cut into pieces, so that each piece differs ---
mkdir -p "$work/wav" "$work/mp3" "$watched"
if ((waves > 0)); then
    # Noise under a tone that glides through the whole recording and a steady one: no two pieces alike.
    ffmpeg -v error -f lavfi -i "anoisesrc=d=$((waves * 10)):c=pink:r=44100:a=0.25" \
        -f lavfi -i "aevalsrc=0.2*sin(2*PI*(200+400*t/$((waves * 10)))*t):s=44100:d=$((waves * 10))" \
        -f lavfi -i "sine=f=220:r=44100:d=$((waves * 10))" \
        -filter_complex "amix=inputs=3,aformat=channel_layouts=stereo" \
        -f segment -segment_time 10 -c:a pcm_s16le "$work/wav/%04d.wav"
fi
for ((i = 0; i < mp3s; i++)); do
    ffmpeg -v error -f lavfi -i "anoisesrc=d=180:c=brown:r=44100:a=0.3:seed=$((i + 1))" -ac 2 \
        -c:a libmp3lame -b:a 128k "$work/mp3/$(printf %03d "$i").mp3"
done

# --- the first start makes the default profile ---
start_program
stop_program

# --- 1. WAVE ---
if ((waves > 0)); then
    programs=("$program")
    [[ -n ${BASELINE:-} ]] && programs+=("$(cd "$BASELINE" && pwd)/cartfeeder")
    # The default profile that the first start made, laid down afresh for each run of a program, so that
    # every run starts from an empty store.
    pristine=$work/pristine
    cp -a "$CARTFEEDER_HOME" "$pristine"
    fresh_home() {
        rm -rf "$CARTFEEDER_HOME"
        cp -a "$pristine" "$CARTFEEDER_HOME"
        settings DeleteAfterImport=1 UseArchiveBit=0
    }
    median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
    # The program given, from the start of the copy into its folder until it has every file.
    # With a wait, the copy starts that many seconds after the program has started.
    road() {
        local copy=$1 wait=$2 run=$3 t0 t1
        fresh_home
        start_program "$run"
        sleep "$wait"
        sync
        t0=$(now); $copy "$work"/wav/* "$watched/"
        # Copied with new times, no file can be taken before it has been quiet for 2 s: the road cannot end
        # before the newest file's time + 2 s, whatever the imports cost. Every file is still there now (the
        # newest was written a moment ago, the oldest less than 2 s before it unless the copy took longer).
        if [[ $copy == cp ]]; then
            newest=$(find "$watched" -maxdepth 1 -type f -printf '%T@\n' | sort -g | tail -n 1)
            python3 -c "print(f'{$newest + 2 - $t0:.3f}')" >"$work/floor"
        fi
        wait_until_empty "$watched"; t1=$(now)
        stop_program
        seconds "$t0" "$t1"
    }
    plain_copy() {
        local copy=$1 t0 t1
        rm -rf "$work/copy"; mkdir -p "$work/copy"; sync
        t0=$(now); $copy "$work"/wav/* "$work/copy/" && sync; t1=$(now)
        rm -rf "$work/copy"; sync
        seconds "$t0" "$t1"
    }
    # Three alternations of a plain copy by $1 with the measure that follows (given each program in turn):
    # the plain copies' times in copies, each program's times and ratios in times and ratios.
    alternate() {
        local copy=$1 c r i
        shift
        copies=()
        times=()
        ratios=()
        floors=()
        for _ in 1 2 3; do
            c=$(plain_copy "$copy")
            copies+=("$c")
            for i in "${!programs[@]}"; do
                rm -f "$work/floor"
                r=$("$@" "${programs[$i]}")
                times[i]+=" $r"
                ratios[i]+=" $(ratio "$r" "$c")"
                if [[ -f $work/floor ]]; then
                    floors+=("$(ratio "$(cat "$work/floor")" "$c")")
                fi
            done
        done
    }
    # Started at once, the copy meets the program's first check an interval after its start-up. Started
    # 1.5 s in, a program that has made its first check meets the copy half an interval before its next, as
    # files arriving at random moments meet it on average.
    for road in "cp 0" "cp -p 0" "cp -p 1.5"; do
        copy=${road% *}
        wait=${road##* }
        target=$([[ $copy == "cp -p" ]] && echo 2 || echo 2.5)
        alternate "$copy" road "$copy" "$wait"
        shown=$([[ $wait == 0 ]] && echo "\"$copy\"" || echo "\"$copy\" ${wait} s after the start")
        for i in "${!programs[@]}"; do
            # shellcheck disable=SC2086 # the lists are words
            echo "$waves WAVE of 10 s by $shown, ${programs[$i]}: program $(median ${times[i]}) s," \
                "$copy + sync $(median "${copies[@]}") s, median ratio $(median ${ratios[i]})" \
                "(ratios${ratios[i]}; target $target)"
        done
        if ((${#floors[@]} > 0)); then
            echo "  the quiet rule alone (the newest copied file's time + 2 s): median ratio $(median "${floors[@]}")" \
                "(ratios ${floors[*]})"
        fi
    done
    # The imports alone, whatever the check timer's phase: the files are in the folder (by "cp -p") before
    # the program starts, and the time runs from the first file gone to the last. Above, a check that lists
    # the folder while the copy is under way leaves the files copied after it for the next check, an
    # interval after the end of the first: that wait is part of the road but comes or not with the phase.
    count_files() { find "$watched" -maxdepth 1 -type f | wc -l; }
    laid_imports() {
        local run=$1 t0 t1
        fresh_home
        cp -p "$work"/wav/* "$watched/"
        sync
        start_program "$run"
        while (($(count_files) == waves)); do sleep 0.005; done
        t0=$(now); wait_until_empty "$watched"; t1=$(now)
        stop_program
        seconds "$t0" "$t1"
    }
    alternate "cp -p" laid_imports
    for i in "${!programs[@]}"; do
        # shellcheck disable=SC2086 # the lists are words
        echo "$waves WAVE of 10 s already in the folder, ${programs[$i]}: imports $(median ${times[i]}) s," \
            "cp -p + sync $(median "${copies[@]}") s, median ratio $(median ${ratios[i]}) (ratios${ratios[i]})"
    done
    # The system calls per file, under strace (which slows the program down: no times here).
    for copy in "cp" "cp -p"; do
        for run in "${programs[@]}"; do
            fresh_home
            start_program "$run"
            tasks=()
            for task in /proc/"$pid"/task/*; do tasks+=(-p "${task##*/}"); done
            strace -f -qq -y -o "$work/strace.txt" "${tasks[@]}" &
            tracer=$!
            sleep 1
            $copy "$work"/wav/* "$watched/"
            wait_until_empty "$watched"
            sleep 1
            kill -INT "$tracer"
            wait "$tracer" || true
            stop_program
            python3 - "$work/strace.txt" "$waves" "$watched" "$copy" "$run" <<'EOF'
import collections, re, sys
trace, files, watched, copy, run = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
calls = collections.Counter()
source_opens = copy_opens = 0
for line in open(trace, errors="replace"):
    m = re.match(r"\d+ +(\w+)\(", line)
    if not m:
        continue  # the end of a call counted where it began
    calls[m.group(1)] += 1
    path = re.search(r'"([^"]*)"', line) if m.group(1) in ("open", "openat") else None
    if path and path.group(1).startswith(watched + "/"):
        source_opens += 1
    elif path and "/Trackvault/Audio/" in path.group(1) and path.group(1).endswith(".wav"):
        copy_opens += 1
top = ", ".join(f"{name} {count / files:.1f}" for name, count in calls.most_common(10))
print(f'system calls per WAVE file by "{copy}", {run}: {sum(calls.values()) / files:.1f} ({top}); '
      f"each source opened {source_opens / files:.1f} times, each copy {copy_opens / files:.1f} times")
EOF
        done
    done
    fresh_home
fi

# --- 2. MP3 ---
if ((mp3s > 0)); then
    mkdir -p "$work/copy"
    sync
    t0=$(now)
    for f in "$work"/mp3/*.mp3; do ffmpeg -v error -i "$f" -f null -; done
    cp "$work"/mp3/* "$work/copy/" && sync
    t1=$(now)
    decode_mp3=$(seconds "$t0" "$t1")
    rm -rf "$work/copy"; sync
    settings DeleteAfterImport=1 UseArchiveBit=0
    start_program
    t0=$(now); mv "$work"/mp3/* "$watched/"; wait_until_empty "$watched"; t1=$(now)
    road_mp3=$(seconds "$t0" "$t1")
    stop_program
    echo "$mp3s MP3 of 3 min: program $road_mp3 s, ffmpeg decode + cp + sync $decode_mp3 s, ratio $(ratio "$road_mp3" "$decode_mp3") (target 1.2)"
fi

# --- 3. a folder of handled files ---
if ((handled > 0)); then
    python3 - "$watched" "$handled" <<'EOF'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
# A tiny valid WAVE (1 s of silence at 8 kHz mono) under many names: the first check imports each onto a cart.
data = b"\0" * 16000
head = (b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt " + (16).to_bytes(4, "little")
        + (1).to_bytes(2, "little") + (1).to_bytes(2, "little") + (8000).to_bytes(4, "little")
        + (16000).to_bytes(4, "little") + (2).to_bytes(2, "little") + (16).to_bytes(2, "little")
        + b"data" + len(data).to_bytes(4, "little"))
for i in range(count):
    sub = os.path.join(folder, f"Sub{i % 10}")
    os.makedirs(sub, exist_ok=True)
    path = os.path.join(sub, f"Jingle {i}.wav")
    with open(path, "wb") as f:
        f.write(head + data)
    os.utime(path, (0, 1_600_000_000))
EOF
    settings DeleteAfterImport=0 UseArchiveBit=1
    start_program
    # Every file imported and flagged: the log says so once per file.
    log() { cat "$CARTFEEDER_HOME"/ProgramData/*/*/Trackvault/Logs/Cartfeeder/*.log \
        "$CARTFEEDER_HOME"/ProgramData/*/*/*/*/Trackvault/Logs/Cartfeeder/*.log 2>/dev/null || true; }
    while (($(log | grep -c "Successfully cleared Archive flag") < handled)); do sleep 1; done
    sleep 3
    cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
    ticks=$(getconf CLK_TCK)
    c0=$(cpu); t0=$(now); sleep 20; c1=$(cpu); t1=$(now)
    elapsed=$(seconds "$t0" "$t1")
    per_check=$(python3 -c "print(f'{($c1 - $c0) / $ticks / $elapsed:.4f}')")
    stop_program
    listing=$(python3 - "$watched" <<'EOF'
import os, sys, time
def walk(folder):
    for entry in os.scandir(folder):
        if entry.is_dir(follow_symlinks=False):
            walk(entry.path)
        else:
            os.lstat(entry.path)
best = None
for _ in range(5):
    t = time.perf_counter(); walk(sys.argv[1]); t = time.perf_counter() - t
    best = t if best is None or t < best else best
print(f"{best:.4f}")
EOF
    )
    echo "check of $handled handled files: program $per_check s of CPU per second (one check a second), listing + stat $listing s, ratio $(ratio "$per_check" "$listing") (target 3)"
fi

# --- 4. the interval, while idle ---
rm -rf "$watched"; mkdir -p "$watched"
settings DeleteAfterImport=1 UseArchiveBit=0
"$program" /SILENT /Profile=Default /DEBUG=NORMAL >"$work/program.log" 2>&1 &
pid=$!
sleep 12
stop_program
python3 - "$CARTFEEDER_HOME/DebugFiles" <<'EOF'
import glob, os, sys
stamps = []
for name in sorted(glob.glob(os.path.join(sys.argv[1], "*.log"))):
    for line in open(name, encoding="utf-8", errors="replace"):
        if "Check Group 1" in line:
            h, m, s = line[:11].split(":")
            stamps.append(int(h) * 3600 + int(m) * 60 + float(s))
gaps = [b - a for a, b in zip(stamps, stamps[1:])][1:]
print(f"interval of 1 s, idle: {len(gaps)} gaps, mean {sum(gaps) / len(gaps):.2f} s, "
      f"min {min(gaps):.2f} s, max {max(gaps):.2f} s (target 1 +- 0.1)")
EOF
