/*
 * Builds the version string a ping is answered with; a bundle with neither value gives
 * "MossgateHelper/?/?".
 */
#include "helper/service/helper_version.h"

namespace mossgate {

namespace {

std::string stringOrQuestionMark(const foundation::NSBundle& bundle, std::string_view key) {
  const auto value = bundle.objectForInfoDictionaryKey(key);
  if (!value) return "?";
  // get_if yields null for a value of another type, where std::get would throw.
  const auto* text = std::get_if<std::string>(&*value);
  return text != nullptr ? *text : "?";
}

}  // namespace

std::string helperVersionString(const foundation::NSBundle& bundle) {
  return "MossgateHelper/" + stringOrQuestionMark(bundle, "CFBundleShortVersionString") + "/" +
         stringOrQuestionMark(bundle, "CFBundleVersion");
}

}  // namespace mossgate
