#pragma once

// The code requirement language, in the part that this system uses:
//
//   requirement := clause ("and" clause)*
//   clause      := "anchor" "apple" "generic"
//                | "certificate" "leaf" "[" "subject.OU" "]" "=" string
//                | "identifier" ["="] string
//   string      := '"' characters, with \" and \\ as the only escapes '"'
//
// Anything else (other clauses, "or", "not", parentheses, unquoted values,
// trailing text) is an error, so that a requirement never silently means less
// than it says.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace security {

// The chain of the signature ends in the platform's code-signing root.
struct AnchorAppleGeneric {
  bool operator==(const AnchorAppleGeneric&) const = default;
};
// The leaf certificate's subject organisational unit equals `value`.
struct LeafSubjectOrganizationalUnit {
  std::string value;
  bool operator==(const LeafSubjectOrganizationalUnit&) const = default;
};
// The signing identifier equals `value`.
struct SigningIdentifier {
  std::string value;
  bool operator==(const SigningIdentifier&) const = default;
};

using RequirementClause = std::variant<AnchorAppleGeneric, LeafSubjectOrganizationalUnit, SigningIdentifier>;

// All clauses must hold.
struct CompiledRequirement {
  std::vector<RequirementClause> clauses;
};

// Compiles requirement text; nullopt when it is not in the language above.
[[nodiscard]] std::optional<CompiledRequirement> compileRequirement(std::string_view text);

}  // namespace security
