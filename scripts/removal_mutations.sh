#!/usr/bin/env bash
# Mutation proof for the deletion engine: breaks one guard at a time in the
# sources, rebuilds the removal tests (asan preset), runs them, and prints
# which tests went red. Every mutation must be caught by at least one test.
# The sources are restored after each mutation and on any exit.
#
#   bash scripts/removal_mutations.sh        # as root, from anywhere in the repository
#   MUTATIONS="13 14" bash scripts/removal_mutations.sh   # only these (numbered from 0)
set -euo pipefail
cd "$(dirname "$0")/.."

export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
targets=(removal_engine_test caller_removal_test as_users_own_rm_test race_campaign_test)
sources=(removal/parallel_tree_removal.cpp removal/link_safe_removal.cpp
         removal/first_error.h helper/removal/removal_handler.cpp platform/posix/directory_flags.h)
# A mutant that hangs a test binary is caught too: it is stopped here.
timeout_seconds=${MUTATION_TIMEOUT:-900}

# Applies mutation N (prints its name), or with "count" prints how many there are.
mutate() {
  python3 - "$1" <<'PY'
import sys
tree = "removal/parallel_tree_removal.cpp"
walk = "removal/link_safe_removal.cpp"
order = "removal/first_error.h"
handler = "helper/removal/removal_handler.cpp"
flags = "platform/posix/directory_flags.h"
# Each mutation: a name and the replacements that make it, all of which
# must find their text exactly once.
mutations = [
    ("walk opens folders without O_NOFOLLOW", [(flags,
     "O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC", "O_RDONLY | O_DIRECTORY | O_CLOEXEC")]),
    ("no unlink on ELOOP/ENOTDIR when opening", [(tree,
     "removeNonDirectory(parent, parentFd, name, nullptr);", "(void)0;")]),
    ("no descent on EISDIR when unlinking", [(tree,
     "if (errno == EISDIR && subdirectories != nullptr) {", "if (false) {")]),
    ("no descent into an entry that became a folder", [(tree,
     "if (errno == EISDIR && subdirectories != nullptr) {", "if (false) {"), (tree,
     "if (identity->isDirectory() && subdirectories != nullptr) {", "if (false) {")]),
    ("no mount check below the admitting location", [(walk,
     "} else if (*mount != *allowedMount) {", "} else if (false) {")]),
    ("no mount check on the folders of the tree", [(tree,
     ": identity->mountId != rules_.mountId   ? NSError::Refusal::mountPoint", ": false ? NSError::Refusal::mountPoint")]),
    ("no ownership check on folders", [(tree,
     ": rules_.owners && !rules_.owners->admit(identity->owner)", ": false")]),
    ("no ownership check on other entries", [(tree,
     "if (!rules_.owners->admit(identity->owner)) return refuse(", "if (false) return refuse(")]),
    ("walk-down without O_NOFOLLOW", [(walk,
     "O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC", "O_PATH | O_DIRECTORY | O_CLOEXEC")]),
    ("reopened folder not checked to be the same", [(tree,
     "(!identity || identity->device != directory->device || identity->inode != directory->inode)", "(!identity)")]),
    ("folder closed before it is removed", [(tree,
     "BudgetedFd own = descriptors_.retire(*directory);",
     "BudgetedFd own = descriptors_.retire(*directory);\n    own.reset();")]),
    ("folder removed while its subfolders close", [(tree,
     "descriptors_.closeLater(std::move(own), std::move(parent));\n      return nullptr;",
     "descriptors_.closeLater(std::move(own), nullptr);\n      return parent;")]),
    ("first error in time order, not tree order", [(order,
     "if (error_ && !comesFirstInRemovalOrder(error.itemPath, moment, error_->itemPath, moment_)) return;",
     "if (error_) return;")]),
    ("more workers than half the descriptor budget", [(tree,
     "static_cast<unsigned>(std::max<size_t>(rules.descriptorBudget / 2, 1))", "64U")]),
    ("own folder held while its parent is reopened", [(tree,
     "own.reset();\n        parentPin = descriptors_.pin(parent);", "parentPin = descriptors_.pin(parent);")]),
    ("pins not let go on every way out", [(tree,
     "~Pin() { reset(); }", "~Pin() {}")]),
    ("pass limit checked per read, not per entry", [(tree,
     "taken < batch.size() && room > 0;", "taken < batch.size();")]),
    ("a cut folder read again from the start", [(tree,
     "::lseek(pin.fd(), directory->resumeAt, SEEK_SET)", "::lseek(pin.fd(), 0, SEEK_SET)")]),
    ("a cut folder swept again without progress", [(tree,
     "(directory->sweepCut && directory->progressed.exchange(false))", "directory->sweepCut")]),
    # Each entry is checked twice (the batch's loop, and the allowance's
    # look before each visit): one check alone is an equivalent mutant.
    ("workers go on after the walk stopped", [(tree,
     "      if (stopped_) return;\n      removeEntry(directory, fd, entry, subdirectories);",
     "      removeEntry(directory, fd, entry, subdirectories);"), (tree,
     "    if (stopped_) return false;\n    if (rules_.allowance == nullptr",
     "    if (rules_.allowance == nullptr")]),
    ("the root directory not refused", [(walk,
     "if (components->empty()) {  // never remove the root directory", "if (false) {")]),
    ("below a shared root, removed with root's rights", [(handler,
     "options[i].actAs = callersRights;", "(void)callersRights;")]),
    ("paths resolved with root's rights", [(handler,
     "if (callersRights && !asCaller.emplace(*callersRights).active()) {\n      reply(", "if (false) {\n      reply(")]),
]
if sys.argv[1] == "count":
    print(len(mutations))
    sys.exit()
name, replacements = mutations[int(sys.argv[1])]
for path, old, new in replacements:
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

# The tests that went red, one a line: a failed assertion names its test; a
# binary that crashed, hung or failed otherwise names itself.
failing_tests() {
  for target in "${targets[@]}"; do
    local output status=0
    output=$(timeout --kill-after=10 "$timeout_seconds" build/asan/bin/"$target" --gtest_brief=1 2>&1) || status=$?
    local failed
    failed=$(sed -n 's/^\[  FAILED  \] \([A-Za-z_]*\.[A-Za-z_]*\) .*/\1/p' <<<"$output")
    if [[ -n $failed ]]; then
      echo "$failed"
    elif ((status == 124 || status == 137)); then
      echo "$target(timed out)"
    elif ((status != 0)); then
      echo "$target(exit $status)"
    fi
  done | sort -u
}

cmake --preset asan >/dev/null
cmake --build --preset asan --target "${targets[@]}" >/dev/null
unmutated=$(failing_tests | paste -sd ' ' -)
if [[ -n $unmutated ]]; then
  echo "removal_mutations: tests fail before any mutation: $unmutated" >&2
  exit 1
fi
printf '%-50s %-8s %s\n' "mutation" "verdict" "tests that went red"
survivors=0
read -r -a chosen <<<"${MUTATIONS:-$(seq -s ' ' 0 $(($(mutate count) - 1)))}"
for i in "${chosen[@]}"; do
  if ! name=$(mutate "$i"); then
    printf '%-50s %-8s %s\n' "mutation $i" "STALE" "(its text is not in the sources)"
    survivors=$((survivors + 1))
    restore
    continue
  fi
  if ! cmake --build --preset asan --target "${targets[@]}" >/dev/null 2>&1; then
    printf '%-50s %-8s %s\n' "$name" "BUILD" "(does not build)"
    survivors=$((survivors + 1))
  else
    failed=$(failing_tests | paste -sd ' ' -)
    verdict=red
    if [[ -z $failed ]]; then
      verdict=SURVIVED
      survivors=$((survivors + 1))
    fi
    printf '%-50s %-8s %s\n' "$name" "$verdict" "${failed:-none}"
  fi
  restore
done
cmake --build --preset asan --target "${targets[@]}" >/dev/null
exit $((survivors > 0))
