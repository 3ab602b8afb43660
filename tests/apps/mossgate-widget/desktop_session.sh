# What the widget's desktop tests share, sourced by each in its own mount
# namespace: a private /tmp holding the unprivileged user's home and runtime
# folder, `waits`, the test's pointer, and the programs they start (added
# to `pids`) ended with the test, whose logs in /tmp are copied to the folder named by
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

# The test's pointer program (virtual_pointer.cpp), run as the user with
# `as_user` and the words given (variables, a timeout, the program), fed
# one event a line through a FIFO; `pointer EVENT` sends one and waits for
# its "ok". Each test waits for the program's "ready" itself.
start_pointer() {
  mkfifo /tmp/pointer
  chown "$user" /tmp/pointer
  "${as_user[@]}" "$@" </tmp/pointer >/tmp/pointer.log 2>&1 &
  pids+=($!)
  exec 7>/tmp/pointer
  pointer_events=0
}
pointer() {
  echo "$*" >&7
  pointer_events=$((pointer_events + 1))
  pointer_answered() { (($(grep -c '^ok' /tmp/pointer.log) >= pointer_events)); }
  waits pointer_answered || fail "the pointer took no '$*': $(cat /tmp/pointer.log)"
  sleep 0.3  # what the widget does with it goes out before the next event
}
