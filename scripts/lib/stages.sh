# The stages of scripts/test, each timed, and the summary at the end: what
# each stage took and whether it passed, then one line for the whole run.
# A stage can run beside the ones that follow (a build, at a low priority,
# while the tests of the tree before it wait on their timers).
# Expects $work, a folder for the logs of the stages run beside.

stage_lines=()
declare -A stage_pid stage_start stage_log stage_note

# minutes SECONDS: "7 min 05 s", or "42 s".
minutes() {
  if [ "$1" -ge 60 ]; then
    printf '%d min %02d s' $(($1 / 60)) $(($1 % 60))
  else
    printf '%d s' "$1"
  fi
}

# stage_done NAME SECONDS STATUS [NOTE]: prints and keeps the outcome.
stage_done() {
  local outcome=ok
  [ "$3" -eq 0 ] || outcome=FAILED
  echo "== $1: $(minutes "$2"), $outcome${4:+ ($4)} =="
  stage_lines+=("$(printf '%-24s %10s  %-6s %s' "$1" "$(minutes "$2")" \
    "$outcome" "${4:+($4)}")")
}

# stage NAME COMMAND [ARGS...]: runs one stage, timed. Returns the
# command's status.
stage() {
  local name="$1" start=$SECONDS status=0
  shift
  echo "== $name =="
  "$@" || status=$?
  stage_done "$name" $((SECONDS - start)) $status
  return $status
}

# stage_beside NAME NOTE COMMAND [ARGS...]: starts a stage in the
# background at a low priority (nice 10), so that the tests running
# meanwhile get the processor first (about nine parts in ten when both
# want it); not the lowest, which on a machine shared with other builds
# would leave it next to nothing. Its output goes to a log, printed by
# stage_wait. NOTE says what it ran beside, for the summary.
stage_beside() {
  local name="$1"
  stage_note[$name]="$2"
  shift 2
  stage_log[$name]="$work/stage-${name// /-}.log"
  stage_start[$name]=$SECONDS
  echo "== $name: started beside the next stage =="
  # The time it ends is noted in a file, since it is waited for later.
  ( renice -n 10 -p $BASHPID >/dev/null
    result=0
    "$@" || result=$?
    echo $SECONDS >"${stage_log[$name]}.end"
    exit $result ) >"${stage_log[$name]}" 2>&1 &
  stage_pid[$name]=$!
}

# stage_wait NAME: waits for a stage started by stage_beside, prints its
# output and outcome. Returns its status.
stage_wait() {
  local name="$1" status=0
  wait "${stage_pid[$name]}" || status=$?
  local end=$SECONDS
  [ -s "${stage_log[$name]}.end" ] && end=$(cat "${stage_log[$name]}.end")
  echo "== $name (beside ${stage_note[$name]}) =="
  cat "${stage_log[$name]}"
  stage_done "$name" $((end - ${stage_start[$name]})) $status \
    "beside ${stage_note[$name]}"
  return $status
}

# stage_summary TOTAL_SECONDS STATUS: every stage with its time, then one
# line for the whole run.
stage_summary() {
  echo "== Summary =="
  printf '%s\n' "${stage_lines[@]}"
  if [ "$2" -eq 0 ]; then
    echo "scripts/test: everything passed in $(minutes "$1")"
  else
    echo "scripts/test: FAILED after $(minutes "$1")"
  fi
}
