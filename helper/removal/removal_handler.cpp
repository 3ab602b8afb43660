#include "helper/removal/removal_handler.h"

#include <cerrno>
#include <cstring>

#include "helper/admission/caller_account.h"
#include "helper/admission/path_allowlist.h"
#include "helper/removal/covering_items.h"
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

bool sameRules(const removal::RemovalOptions& a, const removal::RemovalOptions& b) {
  if (a.within != b.within || a.owner.has_value() != b.owner.has_value()) return false;
  if (a.actAs.has_value() != b.actAs.has_value()) return false;
  return !a.owner || (a.owner->uid == b.owner->uid && a.owner->root == b.owner->root &&
                      a.owner->rootOwnedEntriesToo == b.owner->rootOwnedEntriesToo);
}

// The failure of an item not started because the request had to stop.
foundation::NSError stoppedBefore(const std::string& path, const removal::WorkAllowance& allowance) {
  return {ECANCELED, path, false,
          allowance.spent() ? foundation::NSError::Refusal::overWorkAllowance : foundation::NSError::Refusal::clientGone};
}

// The one failure no path is to blame for: without the caller's own rights
// nothing is done for it.
std::string cannotActAsCaller(const Caller& caller, int error) {
  return "The helper could not act as user " + std::to_string(caller.uid) + ": " + std::strerror(error);
}

// Whether the item is there for whoever its removal acts as: what the
// caller cannot see is not there for it. None when the thread could not
// take the caller's rights.
std::optional<bool> existsFor(const std::string& path, const removal::RemovalOptions& options) {
  std::optional<posix::ScopedThreadCredentials> asCaller;
  if (options.actAs && !asCaller.emplace(*options.actAs).active()) return std::nullopt;
  return foundation::NSFileManager::defaultManager().fileExistsAtPath(path);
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
  handleRemovePaths(paths, caller, RemovalBounds{}, reply);
}

void handleRemovePaths(const std::vector<std::string>& paths, const Caller& caller, const RemovalBounds& bounds,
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

  const size_t count = admission.admitted.size();
  std::vector<removal::RemovalOptions> options(count);
  for (size_t i = 0; i < count; ++i) {
    const AdmissionResult::Location& location = admission.locations[i];
    options[i].within = location.root;
    if (admission.ownershipRoots[i]) {
      // Below a shared root the kernel judges, with the caller's own rights:
      // exactly what the caller's own `rm -rf` could do, no more.
      options[i].actAs = callersRights;
    } else if (location.callersHome) {
      // In the caller's own home root's leftovers (a `sudo make` left them)
      // go too, so the removal keeps root's rights and judges every entry it
      // removes on what it opened, so that a swap after admission cannot
      // change the answer.
      options[i].owner = removal::OwnershipRule{.uid = caller.uid, .root = location.root, .rootOwnedEntriesToo = true};
    }
    options[i].allowance = bounds.allowance;
    options[i].mostWorkers = bounds.mostWorkers;
    options[i].mostDirectoryClosers = bounds.mostDirectoryClosers;
    options[i].descriptorBudget = bounds.descriptorBudget;
  }
  const std::vector<size_t> covering =
      coveringItems(admission.admitted, [&](size_t a, size_t b) { return sameRules(options[a], options[b]); });

  const foundation::NSFileManager& fileManager = foundation::NSFileManager::defaultManager();
  std::vector<std::optional<foundation::NSError>> outcomes(count);
  for (size_t i = 0; i < count; ++i) {
    if (covering[i] != i) continue;
    const std::string& path = admission.admitted[i];
    const std::optional<bool> exists = existsFor(path, options[i]);
    if (!exists) {
      outcomes[i] = foundation::NSError{EPERM, path};
      continue;
    }
    if (!*exists) continue;
    if (bounds.allowance != nullptr && bounds.allowance->mustStop()) {
      outcomes[i] = stoppedBefore(path, *bounds.allowance);
      continue;
    }
    foundation::NSError error;
    if (!fileManager.removeItemAtPath(path, &error, options[i])) outcomes[i] = std::move(error);
  }
  // An item removed with another is gone with it, or is still there because that removal failed.
  for (size_t i = 0; i < count; ++i) {
    const size_t with = covering[i];
    if (with != i && outcomes[with] && existsFor(admission.admitted[i], options[i]).value_or(true)) {
      outcomes[i] = outcomes[with];
    }
  }

  std::vector<RemovalFailure> failures;
  for (size_t i = 0; i < count; ++i) {
    if (outcomes[i]) failures.push_back({admission.admitted[i], outcomes[i]->localizedDescription()});
  }
  if (!failures.empty()) {
    logRemovalFailures(failures, caller);
    std::string message = failureLines(failures);
    if (bounds.allowance != nullptr && bounds.allowance->spent()) {
      message += "\n\nThe request stopped after removing " + std::to_string(count - failures.size()) + " of its " +
                 std::to_string(count) + " item(s): it asked for more work than one user may have at once.";
    }
    if (!admission.rejected.empty()) message += "\n\n" + rejectionSummary(admission.admitted, admission.rejected);
    reply(false, std::move(message), std::move(admission.rejected));
    return;
  }
  std::optional<std::string> message;
  if (!admission.rejected.empty()) message = rejectionSummary(admission.admitted, admission.rejected);
  reply(true, std::move(message), std::move(admission.rejected));
}

}  // namespace mossgate
