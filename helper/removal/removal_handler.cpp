#include "helper/removal/removal_handler.h"

#include <cstring>

#include "helper/admission/caller_account.h"
#include "helper/admission/path_allowlist.h"
#include "helper/removal/removal_failure_log.h"
#include "platform/foundation/ns_file_manager.h"
#include "platform/posix/thread_credentials.h"

namespace mossgate {

namespace {

std::string bulletList(const std::vector<std::string>& rejected, size_t shown) {
  std::string text;
  const size_t listed = std::min(shown, rejected.size());
  for (size_t i = 0; i < listed; ++i) {
    if (i > 0) text += "\n";
    text += "\u2022 " + rejected[i];
  }
  if (rejected.size() > shown) text += "\n\u2026and " + std::to_string(rejected.size() - shown) + " more";
  return text;
}

std::string failureLines(const std::vector<RemovalFailure>& failures) {
  std::string text;
  for (size_t i = 0; i < failures.size(); ++i) {
    if (i > 0) text += "\n";
    text += failures[i].path + ": " + failures[i].reason;
  }
  return text;
}

// The one failure no path is to blame for: without the caller's own rights
// nothing is done for it.
std::string cannotActAsCaller(const Caller& caller, int error) {
  return "The helper could not act as user " + std::to_string(caller.uid) + ": " + std::strerror(error);
}

}  // namespace

std::string rejectionSummary(const std::vector<std::string>& admitted, const std::vector<std::string>& rejected) {
  if (rejected.empty()) return "No paths to delete.";
  const std::string count = std::to_string(rejected.size());
  if (!admitted.empty()) {
    return count + " path(s) rejected by allowlist (deleted " + std::to_string(admitted.size()) + "):\n" +
           bulletList(rejected, 3);
  }
  return "None of the " + count + " path(s) are on the privileged allowlist:\n" + bulletList(rejected, 5);
}

void handleRemovePaths(const std::vector<std::string>& paths, const RemovePathsReply& reply) {
  handleRemovePaths(paths, Caller::root(), reply);
}

void handleRemovePaths(const std::vector<std::string>& paths, const Caller& caller,
                       const RemovePathsReply& reply) {
  const AdmissionCaller admissionCaller = admissionCallerFor(caller);
  // A caller other than root has its paths resolved, and looked at, with its
  // own rights: what it cannot look up is answered as if it were not there.
  std::optional<posix::Credentials> callersRights;
  if (!caller.isRoot()) callersRights = posix::Credentials{caller.uid, caller.gid, caller.supplementaryGroups};

  AdmissionResult admission;
  {
    std::optional<posix::ScopedThreadCredentials> asCaller;
    if (callersRights && !asCaller.emplace(*callersRights).active()) {
      reply(false, cannotActAsCaller(caller, asCaller->error()), {});
      return;
    }
    admission = filterPaths(paths, admissionCaller);
  }

  if (admission.admitted.empty()) {
    std::string summary = rejectionSummary(admission.admitted, admission.rejected);
    reply(false, std::move(summary), std::move(admission.rejected));
    return;
  }

  const foundation::NSFileManager& fileManager = foundation::NSFileManager::defaultManager();
  std::vector<RemovalFailure> failures;
  for (size_t i = 0; i < admission.admitted.size(); ++i) {
    const std::string& path = admission.admitted[i];
    const AdmissionResult::Location& location = admission.locations[i];
    foundation::RemovalOptions options;
    options.within = location.root;
    if (admission.ownershipRoots[i]) {
      // Below a shared root the kernel judges, with the caller's own rights:
      // exactly what the caller's own `rm -rf` could do, no more.
      options.actAs = callersRights;
    } else if (location.callersHome) {
      // In the caller's own home root's leftovers (a `sudo make` left them)
      // go too, so the removal keeps root's rights and judges every entry it
      // removes on what it opened, so that a swap after admission cannot
      // change the answer.
      options.owner = foundation::OwnershipRule{.uid = caller.uid, .root = location.root, .rootOwnedEntriesToo = true};
    }
    bool exists = false;
    {
      std::optional<posix::ScopedThreadCredentials> asCaller;
      if (options.actAs && !asCaller.emplace(*options.actAs).active()) {
        failures.push_back({path, cannotActAsCaller(caller, asCaller->error())});
        continue;
      }
      exists = fileManager.fileExistsAtPath(path);
    }
    if (!exists) continue;
    foundation::NSError error;
    if (!fileManager.removeItemAtPath(path, &error, options)) {
      failures.push_back({path, error.localizedDescription()});
    }
  }

  if (!failures.empty()) {
    logRemovalFailures(failures);
    std::string message = failureLines(failures);
    if (!admission.rejected.empty()) message += "\n\n" + rejectionSummary(admission.admitted, admission.rejected);
    reply(false, std::move(message), std::move(admission.rejected));
    return;
  }
  std::optional<std::string> message;
  if (!admission.rejected.empty()) message = rejectionSummary(admission.admitted, admission.rejected);
  reply(true, std::move(message), std::move(admission.rejected));
}

}  // namespace mossgate
