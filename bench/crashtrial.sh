#!/bin/sh
# The kill -9 trial at length: the end-to-end crash trial (tests/e2e/crashtrial_test.cpp) with many kills.
# The real program imports a mix of files (WAVE of many lengths, MP3, transport files, files refused for
# their content, a station-database group and an archive-flag group) and is killed with SIGKILL at random
# moments, some just after an import began, then started again; at the end every source must be on exactly
# one cart byte for byte, still in its folder, or in Failed!, with no temporary file left and both SQLite
# databases passing their integrity check. It prints the seed, the kills and where every source ended up.
# Run from the top of a built tree: bench/crashtrial.sh [kills] [seed]  (default: 100 kills, a random seed)
set -eu
build=${CF_BUILD_DIR:-build}
CF_CRASH_TRIAL_KILLS=${1:-100}
export CF_CRASH_TRIAL_KILLS
if [ $# -ge 2 ]; then
    CF_CRASH_TRIAL_SEED=$2
    export CF_CRASH_TRIAL_SEED
fi
QT_QPA_PLATFORM=offscreen exec "$build/tests/e2e_tests" --gtest_filter='CrashTrial.*'
