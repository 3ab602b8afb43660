# Sourced by the demo steps that run in a private root (needs root): started
# from anywhere, a step runs itself again inside mossgate-sandbox, with the
# repository bound in, as `STEP inside REPO`.

# Prints the step's heading and re-executes it in a private root.
enter_private_root() {  # heading step-path
  cd "$(dirname "$2")/../.."
  echo
  echo "################ $1 ################"
  exec "${MOSSGATE_BUILD_DIR:-build}/bin/mossgate-sandbox" --bind "$PWD" -- \
    "$BASH" "$PWD/scripts/demo/$(basename "$2")" inside "$PWD"
}

section() { printf '\n== %s\n' "$1"; }

run() {  # prints the command, runs it, prints its exit status
  printf '$ %s\n' "$*"
  local status=0
  "$@" 2>&1 || status=$?
  printf '(exit status %d)\n' "$status"
}

# The account of the helper's parser workers, which the package's sysusers
# file makes at install, in this private root's own passwd and group: the
# helper starts only where it exists.
make_worker_account() {
  local name uid=64123
  name=$(awk '$1 == "u" { print $2; exit }' "$(dirname "${BASH_SOURCE[0]}")/../../debian/mossgate.sysusers")
  { cat /etc/passwd; echo "$name:x:$uid:$uid:Mossgate helper parser worker:/:/usr/sbin/nologin"; } >/tmp/passwd.workers
  { cat /etc/group; echo "$name:x:$uid:"; } >/tmp/group.workers
  mount --bind /tmp/passwd.workers /etc/passwd
  mount --bind /tmp/group.workers /etc/group
}
