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
#include "result/result.h"

namespace {

constexpr std::string_view kUsage =
    "usage: mossgate-sign --identifier ID --certificate CERT.pem --key KEY.pem [--chain CHAIN.pem] FILE\n"
    "       mossgate-sign --display FILE\n";

// The exit status for what stopped it: 2 for a usage error, 1 otherwise.
int exitStatusFor(const mossgate::Problem& problem) {
  if (problem.kind == mossgate::Problem::Kind::usage) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  std::fprintf(stderr, "mossgate-sign: %s\n", problem.description.c_str());
  return 1;
}

int usage() { return exitStatusFor({.description = {}, .kind = mossgate::Problem::Kind::usage}); }

mossgate::Status display(const std::string& path) {
  security::SecStaticCodeRef opened = nullptr;
  if (security::SecStaticCodeCreateWithPath(path, security::kSecCSDefaultFlags, &opened) != security::errSecSuccess) {
    return mossgate::Problem{"cannot open " + path};
  }
  const security::CFRef<security::OpaqueSecStaticCode> code(opened);
  security::SigningInformation information;
  const security::OSStatus status =
      security::SecCodeCopySigningInformation(code.get(), security::kSecCSDefaultFlags, &information);
  if (status != security::errSecSuccess) {
    return mossgate::Problem{path + ": " + (status == security::errSecCSUnsigned ? "not signed" : "invalid signature") +
                             " (" + std::to_string(status) + ")"};
  }
  std::printf("Identifier=%s\nTeamIdentifier=%s\n", information.identifier.c_str(),
              information.teamIdentifier.empty() ? "not set" : information.teamIdentifier.c_str());
  return {};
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
  if (displayOnly) {
    const auto shown = display(file);
    return shown.ok() ? 0 : exitStatusFor(shown.failure());
  }
  if (identifier.empty() || certificate.empty() || key.empty()) return usage();
  if (const auto problem = security::signCodeFile(file, identifier, certificate, key, chain)) {
    return exitStatusFor(mossgate::Problem{*problem});
  }
  return 0;
}
