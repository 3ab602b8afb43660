/*
 * Turns a removal failure into one English sentence that names the item by its last path
 * component. The cause is chosen in a fixed order: the symbolic link flag, the refusal, the phrase
 * for the error number, and at last the C library's own text. The refusals come before the number
 * because they share numbers with ordinary failures: nestedTooDeeply carries ELOOP, which would
 * otherwise be blamed on a symbolic link.
 */
#include "platform/foundation/ns_error.h"

#include <cerrno>
#include <cstring>

#include "platform/foundation/ns_string_path.h"

namespace foundation {

namespace {

// Why a removal failed, as the end of a sentence; empty for errors without a
// plain-language reading, which fall back to the C library's text.
std::string_view reasonFor(int code) {
  // Each phrase has to read well between "because " and the closing full stop. They are literals,
  // so the returned view stays valid.
  switch (code) {
    case EACCES:
    case EPERM: return "you don’t have permission to access it";
    case ENOENT: return "it no longer exists";
    case EROFS: return "the volume is read-only";
    case EBUSY: return "it is in use";
    case ENOTEMPTY:
    case EEXIST: return "new items were added to it while it was being removed";
    case ENAMETOOLONG: return "its name is too long";
    case ELOOP: return "a symbolic link stands in its path";
    case ENOTDIR: return "an item in its path is not a folder";
    case EMFILE:
    case ENFILE: return "too many files are open";
    case EIO: return "of an input/output error";
    case ENOSPC:
    case EDQUOT: return "the volume is full";
    case ENOMEM: return "there is not enough memory";
    default: return {};
  }
}

}  // namespace

std::string NSError::localizedDescription() const {
  std::string name = lastPathComponent(itemPath);
  if (name.empty()) name = itemPath;
  // With itemPath "/srv/data/" and code EBUSY the result is: “data” couldn’t be removed because it
  // is in use.
  std::string text = "“" + name + "” couldn’t be removed ";
  if (symbolicLinkInPath) return text + "because a folder in its path was replaced by a symbolic link.";
  if (refusal == Refusal::mountPoint) return text + "because it is a mount point.";
  if (refusal == Refusal::notOwnedByCaller) return text + "because you don’t own it.";
  if (refusal == Refusal::nestedTooDeeply) return text + "because it is nested too deeply.";
  if (refusal == Refusal::stopped) return text + "because the removal stopped on an internal error.";
  if (refusal == Refusal::overWorkAllowance)
    return text + "because the removal stopped: this request asked for more work than one user may have at once.";
  if (refusal == Refusal::clientGone) return text + "because the removal stopped: its client went away.";
  const std::string_view reason = reasonFor(code);
  if (!reason.empty()) return text + "because " + std::string(reason) + ".";
  // strerrordesc_np, unlike strerror, is safe on concurrent request threads.
  const char* description = ::strerrordesc_np(code);
  // The description is null for a number the C library doesn't know.
  return text + "(" + (description != nullptr ? description : "unknown error") + ").";
}

}  // namespace foundation
