// The Security stand-in's calls that read a signature: the static check and
// the signing information, for tools and for the parser worker.

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <optional>
#include <string>

#include "platform/security/code_signing_root.h"
#include "platform/security/sec_code.h"
#include "platform/security/sec_objects.h"
#include "platform/security/static_code_check.h"

namespace security {

namespace {

// Parsed once: it is built in, and the worker must not need to load it later.
X509* platformRoot() {
  static const openssl::X509Ptr root = [] {
    openssl::BioPtr pem(BIO_new_mem_buf(kPlatformCodeSigningRootPem.data(),
                                        static_cast<int>(kPlatformCodeSigningRootPem.size())));
    openssl::X509Ptr parsed(pem ? PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    return parsed;
  }();
  return root.get();
}

bool chainEndsInPlatformRoot(const CodeSignature& signature) {
  X509* root = platformRoot();
  openssl::X509StorePtr store(X509_STORE_new());
  openssl::X509StoreContextPtr context(X509_STORE_CTX_new());
  if (root == nullptr || !store || !context || X509_STORE_add_cert(store.get(), root) != 1) {
    ERR_clear_error();
    return false;
  }
  X509_STORE_set_flags(store.get(), X509_V_FLAG_X509_STRICT);
  if (X509_STORE_CTX_init(context.get(), store.get(), signature.leaf.get(), signature.certificates.get()) != 1) {
    ERR_clear_error();
    return false;
  }
  const bool chained = X509_verify_cert(context.get()) == 1;
  ERR_clear_error();
  if (!chained) return false;
  // The leaf must be an end-entity certificate for code signing, not the root or another CA.
  X509* leaf = signature.leaf.get();
  return X509_check_ca(leaf) == 0 && (X509_get_extension_flags(leaf) & EXFLAG_XKUSAGE) != 0 &&
         (X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN) != 0;
}

// The leaf's one subject OU; nullopt when it has none or several.
std::optional<std::string> leafOrganizationalUnit(X509* leaf) {
  const X509_NAME* subject = X509_get_subject_name(leaf);
  const int index = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, -1);
  if (index < 0 || X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, index) >= 0) return std::nullopt;
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  if (length < 0) {
    ERR_clear_error();
    return std::nullopt;
  }
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

bool satisfies(const RequirementClause& clause, const CodeSignature& signature) {
  if (std::holds_alternative<AnchorAppleGeneric>(clause)) return chainEndsInPlatformRoot(signature);
  if (const auto* unit = std::get_if<LeafSubjectOrganizationalUnit>(&clause))
    return leafOrganizationalUnit(signature.leaf.get()) == unit->value;
  return signature.identifier == std::get<SigningIdentifier>(clause).value;
}

}  // namespace

bool prepareStaticChecks() {
  // The system's OpenSSL configuration has no say in what a signature
  // check accepts (and reading it would be a file the worker opens).
  if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr) != 1) return false;
  return platformRoot() != nullptr;
}

OSStatus checkStaticValidity(int file, const CompiledRequirement* requirement, const AbandonCheck& abandoned) {
  CodeSignature signature;
  if (const OSStatus status = readCodeSignature(file, signature); status != errSecSuccess) return status;
  // The requirement first: it is cheap, and code that does not meet it is
  // refused without reading all its bytes (which the client chose).
  if (requirement != nullptr) {
    for (const RequirementClause& clause : requirement->clauses) {
      if (!satisfies(clause, signature)) return errSecCSReqFailed;
    }
  }
  if (codeMatchesSignature(file, signature, abandoned)) return errSecSuccess;
  return abandoned && abandoned() ? errSecCSNoSuchCode : errSecCSSignatureFailed;
}

OSStatus SecStaticCodeCheckValidity(SecStaticCodeRef staticCode, SecCSFlags flags, SecRequirementRef requirement) {
  if (staticCode == nullptr || !staticCode->file) return errSecCSInvalidObjectRef;
  if (flags != kSecCSDefaultFlags) return errSecParam;
  return checkStaticValidity(staticCode->file.get(), requirement != nullptr ? &requirement->compiled : nullptr);
}

OSStatus SecCodeCopySigningInformation(SecStaticCodeRef staticCode, SecCSFlags flags,
                                       SigningInformation* information) {
  if (staticCode == nullptr || !staticCode->file) return errSecCSInvalidObjectRef;
  if (information == nullptr || flags != kSecCSDefaultFlags) return errSecParam;
  CodeSignature signature;
  if (const OSStatus status = readCodeSignature(staticCode->file.get(), signature); status != errSecSuccess)
    return status;
  if (!codeMatchesSignature(staticCode->file.get(), signature)) return errSecCSSignatureFailed;
  information->identifier = signature.identifier;
  information->teamIdentifier = leafOrganizationalUnit(signature.leaf.get()).value_or("");
  return errSecSuccess;
}

}  // namespace security
