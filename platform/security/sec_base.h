#pragma once

// Stand-in for the Security framework's code-signing types: status codes,
// opaque object references and their release. Objects come from the Copy and
// Create calls and are owned by the caller; hold them in CFRef so that every
// path out of a scope releases them.

#include <cstdint>
#include <memory>

namespace security {

using OSStatus = std::int32_t;
using SecCSFlags = std::uint32_t;

inline constexpr SecCSFlags kSecCSDefaultFlags = 0;

// The status codes this layer returns, with the platform's values.
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecCSUnimplemented = -67072;
inline constexpr OSStatus errSecCSInvalidObjectRef = -67071;
inline constexpr OSStatus errSecCSNoSuchCode = -67065;
inline constexpr OSStatus errSecCSGuestInvalid = -67063;
inline constexpr OSStatus errSecCSUnsigned = -67062;
inline constexpr OSStatus errSecCSSignatureFailed = -67061;
inline constexpr OSStatus errSecCSTooBig = -67055;
inline constexpr OSStatus errSecCSReqInvalid = -67052;
inline constexpr OSStatus errSecCSReqFailed = -67050;
inline constexpr OSStatus errSecCSInternalError = -67048;
inline constexpr OSStatus errSecCSStaticCodeNotFound = -67034;

struct OpaqueSecCode;
struct OpaqueSecStaticCode;
struct OpaqueSecRequirement;
using SecCodeRef = OpaqueSecCode*;
using SecStaticCodeRef = OpaqueSecStaticCode*;
using SecRequirementRef = OpaqueSecRequirement*;

void CFRelease(SecCodeRef object);
void CFRelease(SecStaticCodeRef object);
void CFRelease(SecRequirementRef object);

struct CFReleaser {
  template <typename Opaque>
  void operator()(Opaque* object) const {
    CFRelease(object);
  }
};

// An owned reference: CFRef<OpaqueSecCode> holds a SecCodeRef.
template <typename Opaque>
using CFRef = std::unique_ptr<Opaque, CFReleaser>;

}  // namespace security
