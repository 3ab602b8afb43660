# Sourced by the scripts that work in a cached root of a release: each run
# mounts an overlay of the root that is gone afterwards, and copies in the
# source tree. Call from a mount namespace of the script's own.

# make_work_dir PARENT: sets `work` to a fresh folder in PARENT, which is
# unmounted (what a failed run left mounted) and removed when the script exits.
make_work_dir() {
  mkdir -p "$1"
  work=$(mktemp -d "$1/.work.XXXXXX")
  trap remove_work_dir EXIT
}
remove_work_dir() {
  { grep -o " $work/[^ ]*" /proc/self/mounts || true; } | sort -r | while read -r mount; do umount -l "$mount" || true; done
  rm -rf "$work"
}

# mount_work_root ROOT DIR: DIR/root is an overlay of ROOT with its own /proc
# and the machine's /dev; what the run writes stays in DIR/upper.
mount_work_root() {
  local root=$1 dir=$2
  mkdir -p "$dir/upper" "$dir/scratch" "$dir/root"
  mount -t overlay mossgate-work -o "lowerdir=$root,upperdir=$dir/upper,workdir=$dir/scratch" "$dir/root"
  mount -t proc proc "$dir/root/proc"
  mount --rbind /dev "$dir/root/dev"
}

# copy_source_tree SOURCE DEST: the files git knows, as the working tree has
# them (outside a clone: everything but the build folder).
copy_source_tree() {
  local source=$1 dest=$2
  mkdir -p "$dest"
  if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$source" ls-files -z --cached --others --exclude-standard |
      (cd "$source" && tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null)
  else
    tar -C "$source" --exclude=./build --exclude=./.git -cf - .
  fi | tar -xf - -C "$dest"
}
