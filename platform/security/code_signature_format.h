#pragma once

// The pieces of the signature format (code_signature.h) that both checking
// and signing use: where a signed file's parts lie, the hash of its code,
// and the code directory the CMS signs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/security/code_signature.h"

namespace security::format {

// Version 2 states the code length; version 1 did not, and is no longer accepted.
inline constexpr std::string_view kCodeDirectoryHeader = "MossgateCodeDirectory/2\n";

// Where the parts of a signed file lie.
struct SignatureLayout {
  std::uint64_t codeLength = 0;  // also where the CMS starts
  std::uint32_t cmsLength = 0;
};

// nullopt: the file carries no signature trailer at all; `malformed` when
// it carries one that cannot be ours.
[[nodiscard]] std::optional<SignatureLayout> locateSignature(int fd, std::uint64_t fileSize, bool& malformed);

// The SHA-256 of the first `length` bytes, in hex; nullopt when they cannot
// be read or `abandoned` says to stop.
[[nodiscard]] std::optional<std::string> sha256Hex(int fd, std::uint64_t length,
                                                   const AbandonCheck& abandoned = nullptr);

[[nodiscard]] std::string codeDirectory(std::string_view identifier, std::uint64_t codeLength,
                                        std::string_view hashHex);

}  // namespace security::format
