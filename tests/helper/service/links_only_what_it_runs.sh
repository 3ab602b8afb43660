#!/bin/sh
# The helper runs as root: it must not carry code it never runs. Fails when
# its symbols (from the split debug file where the binary is stripped) name
# the signing tool's code, the client's side of the connection, or test
# code; or any parser of what a client sends or is made of (its messages'
# CBOR, its signature, its /proc text), which only the parser worker runs;
# or when it needs OpenSSL at all.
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
parsers=$(printf '%s\n' "$listed" |
  grep -E 'from_cbor|nlohmann::[a-z_0-9:]*detail::binary_reader|xpc::decodeMessage|security::readCodeSignature|security::codeMatchesSignature|security::checkStaticValidity|security::runningCodeProblem|security::mappedCodeProblem|security::readInPieces' ||
  true)
if [ -n "$parsers" ]; then
  printf 'a parser of what clients send is linked into %s (the parser worker runs those):\n%s\n' "$binary" \
    "$parsers" | head -20 >&2
  exit 1
fi
needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p') || { echo "cannot read $binary" >&2; exit 2; }
if printf '%s\n' "$needed" | grep -q '^libcrypto'; then
  printf '%s needs OpenSSL; only the parser worker may:\n%s\n' "$binary" "$needed" >&2
  exit 1
fi
echo "$(printf '%s\n' "$listed" | grep -c ' [Tt] ') functions in $binary, none of signing, the client, the tests or the parsers; needs $(printf '%s' "$needed" | tr '\n' ' ')"
