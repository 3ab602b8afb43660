#include "platform/security/code_signing.h"

#include <fcntl.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/posix/unique_fd.h"
#include "platform/security/code_signature_format.h"
#include "platform/security/openssl_ptr.h"

namespace security {

namespace {

using format::codeDirectory;
using format::locateSignature;
using format::sha256Hex;

std::string openSslError(std::string_view what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  std::string text(what);
  if (code != 0) {
    std::array<char, 256> buffer{};
    ERR_error_string_n(code, buffer.data(), buffer.size());
    text += ": ";
    text += buffer.data();
  }
  return text;
}

}  // namespace

std::optional<std::string> signCodeFile(const std::string& path, const std::string& identifier,
                                        const std::string& certificatePath, const std::string& keyPath,
                                        const std::string& chainPath) {
  if (!isValidSigningIdentifier(identifier)) return "not a valid signing identifier: " + identifier;

  openssl::BioPtr certificateFile(BIO_new_file(certificatePath.c_str(), "r"));
  if (!certificateFile) return openSslError("cannot open " + certificatePath);
  openssl::X509Ptr certificate(PEM_read_bio_X509(certificateFile.get(), nullptr, nullptr, nullptr));
  if (!certificate) return openSslError("cannot read the certificate " + certificatePath);
  openssl::BioPtr keyFile(BIO_new_file(keyPath.c_str(), "r"));
  if (!keyFile) return openSslError("cannot open " + keyPath);
  openssl::EvpKeyPtr key(PEM_read_bio_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
  if (!key) return openSslError("cannot read the key " + keyPath);
  openssl::X509StackPtr chain(sk_X509_new_null());
  if (!chain) return openSslError("cannot sign");
  if (!chainPath.empty()) {
    openssl::BioPtr chainFile(BIO_new_file(chainPath.c_str(), "r"));
    if (!chainFile) return openSslError("cannot open " + chainPath);
    while (X509* next = PEM_read_bio_X509(chainFile.get(), nullptr, nullptr, nullptr)) {
      if (sk_X509_push(chain.get(), next) == 0) {
        X509_free(next);
        return openSslError("cannot sign");
      }
    }
    ERR_clear_error();  // the end of the file reads as an error
    if (sk_X509_num(chain.get()) == 0) return "no certificate in " + chainPath;
  }

  posix::UniqueFd file(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!file) return "cannot open " + path + ": " + std::strerror(errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return path + " is not a regular file";
  bool malformed = false;
  std::uint64_t codeLength = static_cast<std::uint64_t>(status.st_size);
  if (const auto layout = locateSignature(file.get(), codeLength, malformed)) codeLength = layout->codeLength;
  if (malformed) return path + " ends in a damaged signature";

  const auto hash = sha256Hex(file.get(), codeLength);
  if (!hash) return "cannot read " + path;
  const std::string directory = codeDirectory(identifier, codeLength, *hash);
  openssl::BioPtr content(BIO_new_mem_buf(directory.data(), static_cast<int>(directory.size())));
  openssl::CmsPtr cms(CMS_sign(certificate.get(), key.get(), chain.get(), content.get(), CMS_BINARY));
  if (!cms) return openSslError("cannot sign");
  unsigned char* der = nullptr;
  const int derLength = i2d_CMS_ContentInfo(cms.get(), &der);
  if (derLength <= 0) return openSslError("cannot encode the signature");
  std::string blob(reinterpret_cast<const char*>(der), static_cast<size_t>(derLength));
  OPENSSL_free(der);
  if (blob.size() > kMaxCodeSignatureSize) return "the signature is too large";

  const auto length = static_cast<std::uint32_t>(blob.size());
  blob += static_cast<char>(length >> 24);
  blob += static_cast<char>(length >> 16);
  blob += static_cast<char>(length >> 8);
  blob += static_cast<char>(length);
  blob += kCodeSignatureMagic;
  if (::ftruncate(file.get(), static_cast<off_t>(codeLength)) != 0)
    return "cannot truncate " + path + ": " + std::strerror(errno);
  size_t written = 0;
  while (written < blob.size()) {
    const ssize_t put = ::pwrite(file.get(), blob.data() + written, blob.size() - written,
                                 static_cast<off_t>(codeLength + written));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return "cannot write " + path + ": " + std::strerror(errno);
    written += static_cast<size_t>(put);
  }
  if (::fsync(file.get()) != 0) return "cannot sync " + path + ": " + std::strerror(errno);
  return std::nullopt;
}

}  // namespace security
