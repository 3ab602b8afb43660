#include "helper/removal/removal_handler.h"

#include "helper/admission/caller_account.h"
#include "helper/admission/path_allowlist.h"
#include "helper/removal/removal_failure_log.h"
#include "platform/foundation/ns_file_manager.h"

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
  AdmissionResult admission = filterPaths(paths, admissionCallerFor(caller));

  if (admission.admitted.empty()) {
    std::string summary = rejectionSummary(admission.admitted, admission.rejected);
    reply(false, std::move(summary), std::move(admission.rejected));
    return;
  }

  const foundation::NSFileManager& fileManager = foundation::NSFileManager::defaultManager();
  std::vector<RemovalFailure> failures;
  for (size_t i = 0; i < admission.admitted.size(); ++i) {
    const std::string& path = admission.admitted[i];
    if (!fileManager.fileExistsAtPath(path)) continue;
    foundation::RemovalOptions options;
    const AdmissionResult::Location& location = admission.locations[i];
    options.within = location.root;
    // A user gets what their own `rm -rf` could remove, plus root's leftovers
    // in their own home. The deletion judges every entry on what it opens, so
    // that a swap after admission cannot change the answer.
    if (const std::optional<std::string>& root = admission.ownershipRoots[i]) {
      options.owner = foundation::OwnershipRule{.uid = caller.uid, .root = *root, .rootOwnedEntriesToo = false};
    } else if (location.callersHome) {
      options.owner = foundation::OwnershipRule{.uid = caller.uid, .root = location.root, .rootOwnedEntriesToo = true};
    }
    foundation::NSError error;
    if (!fileManager.removeItemAtPath(path, &error, options)) {
      failures.push_back({path, error.localizedDescription()});
    }
  }

  if (!failures.empty()) {
    logRemovalFailures(failures, caller);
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
