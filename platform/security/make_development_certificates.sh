#!/bin/sh
# Makes the development code-signing hierarchy in a build tree: the root that
# stands in for the platform's code-signing anchor, this team's leaf, another
# team's leaf under the same root, and a self-signed ("ad hoc") leaf of this
# team. The keys never leave the build tree.
#   usage: make_development_certificates.sh OUTPUT_DIR TEAM_ID
set -eu
out=$1
team=$2
mkdir -p "$out"
cd "$out"
umask 077

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

cat > leaf.ext <<'EXT'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EXT

key root.key
openssl req -x509 -new -key root.key -sha256 -days 3650 -out root.pem \
  -subj "/O=Mossgate Platform/OU=Code Signing/CN=Mossgate Development Root CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

leaf() {  # name OU CN
  key "$1.key"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/O=Mossgate Developer/OU=$2/CN=$3"
  openssl x509 -req -in "$1.csr" -CA root.pem -CAkey root.key -CAcreateserial -sha256 -days 3650 \
    -extfile leaf.ext -out "$1.pem" 2>/dev/null
  rm -f "$1.csr"
}
leaf team "$team" "Developer ID Application: Mossgate ($team)"
leaf other-team OTHERTEAM1 "Developer ID Application: Someone Else (OTHERTEAM1)"

# Ad hoc: the right team name, but nobody vouches for it.
key adhoc.key
openssl req -x509 -new -key adhoc.key -sha256 -days 3650 -out adhoc.pem \
  -subj "/O=Mossgate Developer/OU=$team/CN=Developer ID Application: Mossgate ($team)" \
  -addext "extendedKeyUsage=critical,codeSigning"
rm -f leaf.ext root.srl
chmod 0644 ./*.pem
