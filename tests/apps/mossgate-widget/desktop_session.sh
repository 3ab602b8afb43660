# What the widget's desktop tests share, sourced by each in its own mount
# namespace: a private /tmp holding the unprivileged user's home and runtime
# folder, `waits`, and the programs they start (added to `pids`) ended with
# the test, whose logs in /tmp are copied to the folder named by
# `keep_logs`, when set, for a look.

mount -t tmpfs -o mode=1777 tmpfs /tmp
user=nobody
home=/tmp/home run=/tmp/run
mkdir -p "$home/.config" "$run"
chmod 700 "$run"

pids=()
end_session() {
  kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  if [[ -n ${keep_logs:-} ]]; then cp /tmp/*.log "$keep_logs"/ || true; fi
}
trap end_session EXIT

waits() {  # waits up to 30 s for a condition
  for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done
  return 1
}
