#!/usr/bin/env bash
# Mutation proof for the deletion engine: breaks one guard at a time in the
# sources, rebuilds the removal tests (asan preset), runs them, and prints
# which tests went red. Every mutation must be caught by at least one test.
# The sources are restored after each mutation and on any exit.
#
#   bash scripts/removal_mutations.sh        # as root, from anywhere in the repository
set -euo pipefail
cd "$(dirname "$0")/.."

export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
targets=(foundation_removal_test caller_removal_test race_campaign_test)
sources=(platform/foundation/parallel_tree_removal.cpp platform/foundation/link_safe_removal.cpp
         platform/foundation/first_error.h)

# Applies mutation N (prints its name), or with "count" prints how many there are.
mutate() {
  python3 - "$1" <<'PY'
import sys
tree = "platform/foundation/parallel_tree_removal.cpp"
walk = "platform/foundation/link_safe_removal.cpp"
order = "platform/foundation/first_error.h"
mutations = [
    ("walk opens folders without O_NOFOLLOW", tree,
     "O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC", "O_RDONLY | O_DIRECTORY | O_CLOEXEC"),
    ("no unlink on ELOOP/ENOTDIR when opening", tree,
     "removeNonDirectory(parent, parentFd, name, nullptr);", "(void)0;"),
    ("no descent on EISDIR when unlinking", tree,
     "if (errno == EISDIR && subdirectories != nullptr) {", "if (false) {"),
    ("no mount check below the admitting location", walk,
     "} else if (*mount != *allowedMount) {", "} else if (false) {"),
    ("no mount check on the folders of the tree", tree,
     ": identity->mountId != rules_.mountId   ? NSError::Refusal::mountPoint", ": false ? NSError::Refusal::mountPoint"),
    ("no ownership check on folders", tree,
     ": rules_.owners && !rules_.owners->admit(identity->owner)", ": false"),
    ("no ownership check on other entries", tree,
     "if (!rules_.owners->admit(identity->owner)) return refuse(", "if (false) return refuse("),
    ("walk-down without O_NOFOLLOW", walk,
     "O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC", "O_PATH | O_DIRECTORY | O_CLOEXEC"),
    ("reopened folder not checked to be the same", tree,
     "(!identity || identity->device != directory.device || identity->inode != directory.inode)", "(!identity)"),
    ("folder closed before it is removed", tree,
     "posix::UniqueFd own = descriptors_.retire(*directory);",
     "posix::UniqueFd own = descriptors_.retire(*directory);\n    if (own) descriptors_.close(own.release());"),
    ("folder removed while its subfolders close", tree,
     "descriptors_.closeLater(std::move(own), std::move(parent));\n      return nullptr;",
     "descriptors_.closeLater(std::move(own), nullptr);\n      return parent;"),
    ("first error in time order, not tree order", order,
     "if (error_ && !comesFirstInRemovalOrder(error.itemPath, moment, error_->itemPath, moment_)) return;",
     "if (error_) return;"),
]
if sys.argv[1] == "count":
    print(len(mutations))
    sys.exit()
name, path, old, new = mutations[int(sys.argv[1])]
source = open(path).read()
if source.count(old) != 1:
    sys.exit(f"{path}: the guard to mutate is not there once: {old}")
open(path, "w").write(source.replace(old, new))
print(name)
PY
}

backup=$(mktemp -d)
for source in "${sources[@]}"; do cp "$source" "$backup/"; done
restore() { for source in "${sources[@]}"; do cp "$backup/$(basename "$source")" "$source"; done; }
trap 'restore; rm -rf "$backup"' EXIT

failing_tests() {  # one a line
  for target in "${targets[@]}"; do
    { build/asan/bin/"$target" --gtest_brief=1 2>&1 || true; } |
      sed -n 's/^\[  FAILED  \] \([A-Za-z_]*\.[A-Za-z_]*\) .*/\1/p'
  done | sort -u
}

cmake --preset asan >/dev/null
cmake --build --preset asan --target "${targets[@]}" >/dev/null
unmutated=$(failing_tests | paste -sd ' ' -)
if [[ -n $unmutated ]]; then
  echo "removal_mutations: tests fail before any mutation: $unmutated" >&2
  exit 1
fi
printf '%-46s %-8s %s\n' "mutation" "verdict" "tests that went red"
survivors=0
for ((i = 0; i < $(mutate count); i++)); do
  name=$(mutate "$i")
  if ! cmake --build --preset asan --target "${targets[@]}" >/dev/null 2>&1; then
    printf '%-46s %-8s %s\n' "$name" "BUILD" "(does not build)"
    survivors=$((survivors + 1))
  else
    failed=$(failing_tests | paste -sd ' ' -)
    verdict=red
    if [[ -z $failed ]]; then
      verdict=SURVIVED
      survivors=$((survivors + 1))
    fi
    printf '%-46s %-8s %s\n' "$name" "$verdict" "${failed:-none}"
  fi
  restore
done
cmake --build --preset asan --target "${targets[@]}" >/dev/null
exit $((survivors > 0))
