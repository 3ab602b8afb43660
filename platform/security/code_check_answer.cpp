#include "platform/security/code_check_answer.h"

#include <sys/stat.h>

#include "platform/security/code_mappings.h"
#include "platform/security/running_code.h"
#include "platform/security/static_code_check.h"

namespace security {

worker::CodeVerdict answerCodeCheck(const worker::CodeCheckRequest& request,
                                    std::span<const posix::UniqueFd, worker::kCheckDescriptors> files,
                                    const MappedFileSource& mapped) {
  const int executable = files[worker::executableFile].get();
  struct stat executableStatus {};
  if (::fstat(executable, &executableStatus) != 0)
    return {.status = errSecCSGuestInvalid, .fromStatic = false, .detail = "its executable could not be read"};
  const ProcessFiles process{.statusOwner = request.statusOwner,
                             .status = files[worker::statusFile].get(),
                             .environment = files[worker::environmentFile].get(),
                             .maps = files[worker::mapsFile].get(),
                             .pageMap = files[worker::pageMapFile].get()};
  if (auto problem = runningCodeProblem(process, executableStatus, mapped))
    return {.status = errSecCSGuestInvalid, .fromStatic = false, .detail = std::move(problem->detail)};
  if (!request.checkStatic) return {.status = errSecSuccess, .fromStatic = false, .detail = {}};

  std::optional<CompiledRequirement> requirement;
  if (!request.requirement.empty()) {
    requirement = compileRequirement(request.requirement);
    if (!requirement) return {.status = errSecCSReqInvalid, .fromStatic = true, .detail = {}};
  }
  return {.status = checkStaticValidity(executable, requirement ? &*requirement : nullptr),
          .fromStatic = true,
          .detail = {}};
}

}  // namespace security
