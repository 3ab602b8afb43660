// Signs an executable in place for a signing identifier with a team
// certificate and key, or shows what a signature says.
//
//   mossgate-sign --identifier ID --certificate CERT.pem --key KEY.pem [--chain CHAIN.pem] FILE
//   mossgate-sign --display FILE

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/security/code_signature.h"
#include "platform/security/code_signing.h"
#include "platform/security/sec_code.h"

namespace {

constexpr std::string_view kUsage =
    "usage: mossgate-sign --identifier ID --certificate CERT.pem --key KEY.pem [--chain CHAIN.pem] FILE\n"
    "       mossgate-sign --display FILE\n";

int usage() {
  std::fputs(kUsage.data(), stderr);
  return 2;
}

int display(const std::string& path) {
  security::SecStaticCodeRef opened = nullptr;
  if (security::SecStaticCodeCreateWithPath(path, security::kSecCSDefaultFlags, &opened) != security::errSecSuccess) {
    std::fprintf(stderr, "mossgate-sign: cannot open %s\n", path.c_str());
    return 1;
  }
  const security::CFRef<security::OpaqueSecStaticCode> code(opened);
  security::SigningInformation information;
  const security::OSStatus status =
      security::SecCodeCopySigningInformation(code.get(), security::kSecCSDefaultFlags, &information);
  if (status != security::errSecSuccess) {
    std::fprintf(stderr, "mossgate-sign: %s: %s (%d)\n", path.c_str(),
                 status == security::errSecCSUnsigned ? "not signed" : "invalid signature", status);
    return 1;
  }
  std::printf("Identifier=%s\nTeamIdentifier=%s\n", information.identifier.c_str(),
              information.teamIdentifier.empty() ? "not set" : information.teamIdentifier.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string identifier, certificate, key, chain, file;
  bool displayOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (argument == "--identifier") {
      if (!value(identifier)) return usage();
    } else if (argument == "--certificate") {
      if (!value(certificate)) return usage();
    } else if (argument == "--key") {
      if (!value(key)) return usage();
    } else if (argument == "--chain") {
      if (!value(chain)) return usage();
    } else if (argument == "--display") {
      displayOnly = true;
    } else if (!argument.starts_with("-") && file.empty()) {
      file = argument;
    } else {
      return usage();
    }
  }
  if (file.empty()) return usage();
  if (displayOnly) return display(file);
  if (identifier.empty() || certificate.empty() || key.empty()) return usage();
  if (auto problem = security::signCodeFile(file, identifier, certificate, key, chain)) {
    std::fprintf(stderr, "mossgate-sign: %s\n", problem->c_str());
    return 1;
  }
  return 0;
}
