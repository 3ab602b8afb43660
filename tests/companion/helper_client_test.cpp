// Splitting a clean into removal requests that each fit one message.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "companion/helper_client.h"
#include "platform/xpc/xpc_wire_format.h"

namespace {

using mossgate::companion::removalRequests;

// The message exactly as the client sends it.
size_t encodedSize(const std::vector<std::string>& paths) {
  const xpc::XPCObject message = {{"id", UINT64_MAX},
                                  {"selector", "removePaths:withReply:"},
                                  {"arguments", xpc::XPCObject::array({paths})}};
  return xpc::XPCObject::to_cbor(message).size();
}

// Catches a request the helper's transport would refuse as too large, a path
// lost or reordered between requests, and needless extra requests.
TEST(RemovalRequestsTest, EveryRequestFitsAndNothingIsLost) {
  struct Case {
    const char* name;
    size_t count;
    size_t length;
  };
  const Case cases[] = {
      {"none", 0, 0},          {"one short", 1, 20},     {"many short", 10000, 30},
      {"long paths", 2000, 4000}, {"header sizes", 3000, 255}, {"around 24", 9000, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    for (size_t i = 0; i < c.count; ++i) {
      std::string path = "/Users/alice/.cache/" + std::to_string(i);
      path.resize(std::max(path.size(), c.length), 'x');
      paths.push_back(path);
    }
    const auto requests = removalRequests(paths, xpc::kMaxMessageSize);
    std::vector<std::string> joined;
    for (size_t i = 0; i < requests.size(); ++i) {
      EXPECT_FALSE(requests[i].empty());
      EXPECT_LE(encodedSize(requests[i]), xpc::kMaxMessageSize);
      // Each request is as full as it can be: the next path would not have fitted.
      if (i + 1 < requests.size()) {
        auto withNext = requests[i];
        withNext.push_back(requests[i + 1].front());
        EXPECT_GT(encodedSize(withNext), xpc::kMaxMessageSize - 9);
      }
      joined.insert(joined.end(), requests[i].begin(), requests[i].end());
    }
    EXPECT_EQ(joined, paths);
  }
}

}  // namespace
