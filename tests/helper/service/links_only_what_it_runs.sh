#!/bin/sh
# The helper runs as root: it must not carry code it never runs. Fails when
# its symbols (from the split debug file where the binary is stripped) name
# the signing tool's code, the client's side of the connection, or test code.
set -eu
binary=$1
symbols=$binary
[ -f "$binary.debug" ] && symbols=$binary.debug
listed=$(nm -C --defined-only "$symbols") || { echo "cannot read the symbols of $symbols" >&2; exit 2; }
[ -n "$listed" ] || { echo "no symbols in $symbols" >&2; exit 2; }
found=$(printf '%s\n' "$listed" |
  grep -E 'security::signCodeFile|PrivilegedHelperProxy|XPCClientConnection|testsupport::|companiontest::|servicetest::' ||
  true)
if [ -n "$found" ]; then
  printf 'code the helper never runs is linked into %s:\n%s\n' "$binary" "$found" >&2
  exit 1
fi
echo "$(printf '%s\n' "$listed" | grep -c ' [Tt] ') functions in $binary, none of signing, the client or the tests"
