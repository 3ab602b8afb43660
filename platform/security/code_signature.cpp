#include "platform/security/code_signature.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/posix/unique_fd.h"
#include "platform/security/code_signature_format.h"

namespace security {

namespace {

// The magic has 35 characters and the length takes 4 bytes, so the trailer is 39 bytes long.
constexpr size_t kTrailerSize = 4 + kCodeSignatureMagic.size();

// Loops because pread may return fewer bytes than asked for. On false, the buffer may be partly
// filled.
bool readExactly(int fd, std::uint64_t offset, void* buffer, size_t length) {
  auto* bytes = static_cast<char*>(buffer);
  while (length > 0) {
    const ssize_t got = ::pread(fd, bytes, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended early, for instance because it shrank after its size was taken;
    // going on would loop forever.
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

namespace format {

// nullopt: the file carries no signature trailer at all.
std::optional<SignatureLayout> locateSignature(int fd, std::uint64_t fileSize, bool& malformed) {
  // Tells the two kinds of nullopt apart: it becomes true only when the magic is there but the
  // length before it cannot be right.
  malformed = false;
  // Keeps the unsigned subtraction below from wrapping on a tiny file.
  if (fileSize < kTrailerSize) return std::nullopt;
  std::array<unsigned char, kTrailerSize> trailer{};
  if (!readExactly(fd, fileSize - kTrailerSize, trailer.data(), trailer.size())) return std::nullopt;
  if (std::memcmp(trailer.data() + 4, kCodeSignatureMagic.data(), kCodeSignatureMagic.size()) != 0)
    return std::nullopt;
  // Big-endian: the bytes 00 00 07 d0 give 2000. Each byte is widened first so that the shift by
  // 24 cannot reach the sign bit of an int.
  const std::uint32_t cmsLength = (std::uint32_t{trailer[0]} << 24) | (std::uint32_t{trailer[1]} << 16) |
                                  (std::uint32_t{trailer[2]} << 8) | std::uint32_t{trailer[3]};
  // The last comparison keeps the subtraction in the return below from wrapping; the size limit
  // bounds what readCodeSignature allocates.
  if (cmsLength == 0 || cmsLength > kMaxCodeSignatureSize || cmsLength > fileSize - kTrailerSize) {
    malformed = true;
    return std::nullopt;
  }
  // With a file of 10000 bytes and a CMS of 2000, this is 10000 - 39 - 2000 = 7961: the code is
  // bytes 0 to 7960 and the CMS starts at 7961.
  return SignatureLayout{fileSize - kTrailerSize - cmsLength, cmsLength};
}

std::optional<std::string> sha256Hex(int fd, std::uint64_t length, const AbandonCheck& abandoned) {
  openssl::EvpDigestPtr context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  // Hashing, not reading, sets the pace (with the CPU's SHA extensions,
  // about 1.3 GB/s here whatever the chunk, and slower through mmap, which
  // would also fault on a file cut short under it), so the chunk is just
  // large enough to keep reads cheap and small for many checks at once.
  constexpr size_t kChunk = 64 * 1024;
  // About a millisecond of hashing between two looks at whether anyone still
  // waits for the answer: cheap against the hashing, quick to notice.
  constexpr std::uint64_t kChunksPerLook = 16;
  const std::unique_ptr<char[]> buffer(new char[kChunk]);
  std::uint64_t offset = 0;
  for (std::uint64_t chunks = 0; offset < length; ++chunks) {
    if (abandoned && chunks % kChunksPerLook == 0 && abandoned()) return std::nullopt;
    const size_t chunk = static_cast<size_t>(std::min<std::uint64_t>(kChunk, length - offset));
    if (!readExactly(fd, offset, buffer.get(), chunk)) return std::nullopt;
    if (EVP_DigestUpdate(context.get(), buffer.get(), chunk) != 1) return std::nullopt;
    offset += chunk;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digestLength = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &digestLength) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < digestLength; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  return hex;
}

// Builds the text that gets signed. parseCodeDirectory accepts exactly this form, so a change of
// wording or order must be made in both, and files signed before it would no longer be accepted.
std::string codeDirectory(std::string_view identifier, std::uint64_t codeLength, std::string_view hashHex) {
  std::string text(kCodeDirectoryHeader);
  text += "identifier ";
  text += identifier;
  text += "\nlength ";
  text += std::to_string(codeLength);
  text += "\nsha256 ";
  text += hashHex;
  text += "\n";
  return text;
}

}  // namespace format

namespace {

using format::kCodeDirectoryHeader;
using format::locateSignature;
using format::sha256Hex;

// Unlike freeCertificateStack, leaves the certificates alone; releasing them here would drop
// references that the CMS still holds.
void freeStackOnly(STACK_OF(X509) * stack) { sk_X509_free(stack); }

// What the signed text claims; parsing it compares nothing with the file.
struct ParsedCodeDirectory {
  std::string identifier;
  std::uint64_t codeLength = 0;
  std::string hashHex;
};

// The decimal digits of one line, without sign or leading zeros; removes them and the line feed.
std::optional<std::uint64_t> takeNumberLine(std::string_view& text) {
  const size_t lineEnd = text.find('\n');
  // A lone "0" passes, but "07961" does not, so each number has a single accepted spelling.
  if (lineEnd == std::string_view::npos || lineEnd == 0 || (lineEnd > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + lineEnd, value);
  // Catches a value too large for 64 bits, and text such as "79x", where the conversion stops
  // before the line feed.
  if (error != std::errc() || end != text.data() + lineEnd) return std::nullopt;
  text.remove_prefix(lineEnd + 1);
  return value;
}

// The exact inverse of codeDirectory(); anything else is refused.
std::optional<ParsedCodeDirectory> parseCodeDirectory(std::string_view text) {
  if (!text.starts_with(kCodeDirectoryHeader)) return std::nullopt;
  text.remove_prefix(kCodeDirectoryHeader.size());
  constexpr std::string_view kIdentifier = "identifier ";
  if (!text.starts_with(kIdentifier)) return std::nullopt;
  text.remove_prefix(kIdentifier.size());
  const size_t lineEnd = text.find('\n');
  if (lineEnd == std::string_view::npos) return std::nullopt;
  ParsedCodeDirectory parsed{std::string(text.substr(0, lineEnd)), 0, {}};
  if (!isValidSigningIdentifier(parsed.identifier)) return std::nullopt;
  text.remove_prefix(lineEnd + 1);
  constexpr std::string_view kLength = "length ";
  if (!text.starts_with(kLength)) return std::nullopt;
  text.remove_prefix(kLength.size());
  const auto codeLength = takeNumberLine(text);
  if (!codeLength) return std::nullopt;
  parsed.codeLength = *codeLength;
  constexpr std::string_view kHash = "sha256 ";
  // Exactly 7 + 64 + 1 = 72 characters must be left, so nothing can follow the hash line.
  if (!text.starts_with(kHash) || text.size() != kHash.size() + 64 + 1 || text.back() != '\n') return std::nullopt;
  // The characters are not checked to be hex; others could not equal a hash from sha256Hex anyway.
  parsed.hashHex = std::string(text.substr(kHash.size(), 64));
  return parsed;
}


}  // namespace

// With neither spaces nor line feeds allowed, an identifier cannot add or split lines in the code
// directory.
bool isValidSigningIdentifier(std::string_view identifier) {
  if (identifier.empty() || identifier.size() > 255) return false;
  for (char c : identifier) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '-';
    if (!allowed) return false;
  }
  return true;
}

// Writes to `signature` only after the last check that can fail, so a refused file leaves it as it
// was.
OSStatus readCodeSignature(int fd, CodeSignature& signature) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return errSecCSStaticCodeNotFound;
  bool malformed = false;
  const auto layout = locateSignature(fd, static_cast<std::uint64_t>(status.st_size), malformed);
  if (!layout) return malformed ? errSecCSSignatureFailed : errSecCSUnsigned;

  std::vector<unsigned char> der(layout->cmsLength);
  if (!readExactly(fd, layout->codeLength, der.data(), der.size())) return errSecCSSignatureFailed;
  const unsigned char* cursor = der.data();
  openssl::CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(der.size())));
  // The decoder moves the cursor past what it used; bytes left over would belong to no part of the
  // CMS, so they are refused.
  if (!cms || cursor != der.data() + der.size()) {
    ERR_clear_error();
    return errSecCSSignatureFailed;
  }
  // One signer only: a second one could name a different leaf than the one judged below.
  if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1) return errSecCSSignatureFailed;

  // Integrity against the signer certificate that the CMS carries; whether
  // that certificate is trusted is the requirement's question, not this one.
  openssl::BioPtr content(BIO_new(BIO_s_mem()));
  // CMS_verify writes the encapsulated text to `content`, and only that output is parsed below. No
  // store is needed because the signer's chain is not checked here.
  if (!content || CMS_verify(cms.get(), nullptr, nullptr, nullptr, content.get(),
                             CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
    ERR_clear_error();
    return errSecCSSignatureFailed;
  }
  char* contentBytes = nullptr;
  // The bytes still belong to `content`; parseCodeDirectory copies what it keeps.
  const long contentLength = BIO_get_mem_data(content.get(), &contentBytes);
  if (contentLength <= 0 || contentBytes == nullptr) return errSecCSSignatureFailed;
  const auto directory = parseCodeDirectory(std::string_view(contentBytes, static_cast<size_t>(contentLength)));
  if (!directory) return errSecCSSignatureFailed;
  // Whatever was put between the signed code and its signature would be
  // hashed at the checker's expense (and a sparse hole costs its maker
  // nothing), so the file must be exactly the signed code and its block.
  if (directory->codeLength != layout->codeLength) return errSecCSSignatureFailed;

  // CMS_get0_signers: the stack is ours, the certificates in it stay the CMS's.
  std::unique_ptr<STACK_OF(X509), openssl::Deleter<STACK_OF(X509), freeStackOnly>> signers(
      CMS_get0_signers(cms.get()));
  if (!signers || sk_X509_num(signers.get()) != 1) return errSecCSSignatureFailed;
  X509* leaf = sk_X509_value(signers.get(), 0);
  // The CMS is freed on return, so the leaf needs a reference of its own to outlive it.
  if (X509_up_ref(leaf) != 1) return errSecCSSignatureFailed;
  signature.leaf.reset(leaf);
  // CMS_get1_certs returns new references, owned by the stack.
  signature.certificates.reset(CMS_get1_certs(cms.get()));
  signature.identifier = directory->identifier;
  signature.codeLength = layout->codeLength;
  signature.codeHashHex = directory->hashHex;
  return errSecSuccess;
}

// False covers a different hash, a failed read and an abandoned check alike. `fd` must be open on
// the file that `signature` was read from.
bool codeMatchesSignature(int fd, const CodeSignature& signature, const AbandonCheck& abandoned) {
  const auto hash = sha256Hex(fd, signature.codeLength, abandoned);
  return hash && *hash == signature.codeHashHex;
}

}  // namespace security
