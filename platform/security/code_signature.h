#pragma once

// The signature that the signing tool appends to an executable, in the way
// Linux module signing does:
//
//   [code: every byte that is signed][CMS SignedData, DER][length][magic]
//
// where `length` is the CMS size as 4 bytes, big-endian, and `magic` is
// kCodeSignatureMagic. The CMS encapsulates the code directory, a short text
// naming the signing identifier, the number of code bytes and their SHA-256;
// its signer certificate travels inside it. Loaders ignore bytes after the
// ELF image, so a signed executable still runs.
//
// The signed length is what keeps the cost of a check to the code that was
// signed: a copy with bytes inserted before the signature (a sparse hole of
// a terabyte costs its maker nothing) no longer has the signed length plus
// its signature block as its size, and is refused before anything is hashed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/security/openssl_ptr.h"
#include "platform/security/sec_base.h"

namespace security {

inline constexpr std::string_view kCodeSignatureMagic = "~Mossgate code signature appended~\n";
// A CMS blob bigger than this is not one of ours; reading stops before allocating it.
inline constexpr std::uint32_t kMaxCodeSignatureSize = 64 * 1024;

// A signature whose CMS verified against its own signer certificate. Neither
// who the signer is nor whether the code bytes still match has been judged.
struct CodeSignature {
  std::string identifier;
  openssl::X509Ptr leaf;
  openssl::X509StackPtr certificates;  // every certificate the CMS carries
  std::uint64_t codeLength = 0;        // the signed bytes: the file up to the CMS, as the code directory states it
  std::string codeHashHex;             // their SHA-256, as the code directory states it
};

// Reads the signature of the file open at `fd` and checks the CMS.
// errSecCSUnsigned when there is none, errSecCSSignatureFailed when it is
// malformed, does not verify, or the code in front of it is not the length it
// signed. Cheap: the code bytes are not read.
[[nodiscard]] OSStatus readCodeSignature(int fd, CodeSignature& signature);

// Says, between chunks of a long read, whether the caller has stopped caring
// about the answer (the process being checked has gone).
using AbandonCheck = std::function<bool()>;

// Whether the code bytes hash to what the signature states (reads them all,
// unless `abandoned` says to stop: then false).
[[nodiscard]] bool codeMatchesSignature(int fd, const CodeSignature& signature,
                                        const AbandonCheck& abandoned = nullptr);

// A signing identifier is reverse-domain text: letters, digits, '.', '-'.
[[nodiscard]] bool isValidSigningIdentifier(std::string_view identifier);

}  // namespace security
