#include "tools/hostile-client/hostile_client.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include "helper/service/privileged_helper_protocol.h"
#include "platform/security/code_signature.h"
#include "platform/xpc/xpc_client_connection.h"

namespace hostile {

mossgate::Status padBeforeSignature(const std::filesystem::path& file, std::uint64_t bytes) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return mossgate::Problem{"cannot read " + file.string() + ": " + error.message()};
  std::string contents(size, '\0');
  std::ifstream(file, std::ios::binary).read(contents.data(), static_cast<std::streamsize>(contents.size()));
  const size_t trailer = 4 + security::kCodeSignatureMagic.size();
  if (contents.size() < trailer || !contents.ends_with(security::kCodeSignatureMagic))
    return mossgate::Problem{file.string() + " is not signed"};
  const auto* length = reinterpret_cast<const unsigned char*>(contents.data() + contents.size() - trailer);
  const size_t block = trailer + ((size_t{length[0]} << 24) | (size_t{length[1]} << 16) | (size_t{length[2]} << 8) |
                                  size_t{length[3]});
  if (block > contents.size()) return mossgate::Problem{file.string() + " ends in a damaged signature"};
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size() - block));
  out.seekp(static_cast<std::streamoff>(bytes), std::ios::cur);
  out.write(contents.data() + contents.size() - block, static_cast<std::streamsize>(block));
  out.close();
  if (!out) return mossgate::Problem{"cannot write " + file.string()};
  return {};
}

FloodOutcome floodWithRefusedRemovals(int count, size_t paths, size_t length) {
  std::vector<std::string> refused;
  for (size_t i = 0; i < paths; ++i) {
    std::string path = "/etc/" + std::to_string(i) + "-";
    // The max keeps resize from cutting off the number that makes each path distinct: "/etc/0-"
    // stays at 7 characters when length is 3.
    path.resize(std::max(length, path.size()), 'x');
    refused.push_back(std::move(path));
  }
  return floodWithRemovals(count, refused);
}

FloodOutcome floodWithRemovals(int count, const std::vector<std::string>& paths) {
  const xpc::XPCObject arguments = xpc::XPCObject::array({paths});
  FloodOutcome outcome;
  std::optional<xpc::XPCClientConnection> connection;
  for (int i = 0; i < count; ++i) {
    if (!connection) {
      auto connected = xpc::XPCClientConnection::connect(mossgate::kHelperMachServiceName);
      if (auto* error = std::get_if<xpc::XPCClientError>(&connected)) {
        // A busy answer uses up one of the count rounds and the next round tries again; another
        // connection error ends the run.
        if (error->kind != xpc::XPCClientError::Kind::busy) break;
        ++outcome.busy;
        continue;
      }
      connection.emplace(std::move(std::get<xpc::XPCClientConnection>(connected)));
    }
    const auto answer = connection->sendMessage("removePaths:withReply:", arguments);
    if (std::holds_alternative<xpc::XPCObject>(answer)) {
      ++outcome.served;
      continue;
    }
    // An error of another kind adds to neither counter, so served and busy can sum to less than
    // count. The connection is dropped either way.
    outcome.busy += std::get<xpc::XPCClientError>(answer).kind == xpc::XPCClientError::Kind::busy ? 1 : 0;
    connection.reset();
  }
  return outcome;
}

}  // namespace hostile
