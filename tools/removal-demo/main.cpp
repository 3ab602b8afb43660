// Shows one removal request going through the helper's real handler: lays out
// a developer's home with caches, credentials and links in a private root,
// sends a request that mixes cleanable and dangerous paths, and prints the
// reply and what is left on disk.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "helper/removal/removal_handler.h"
#include "result/result.h"
#include "tools/sandbox/private_root.h"

namespace {

namespace fs = std::filesystem;

mossgate::Status makeFile(const fs::path& path, size_t bytes) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return mossgate::Problem{"cannot create " + path.parent_path().string() + ": " + error.message()};
  std::ofstream out(path, std::ios::binary);
  out << std::string(bytes, 'x');
  if (!out) return mossgate::Problem{"cannot write " + path.string()};
  return {};
}

mossgate::Status makeLink(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_directories(link.parent_path(), error);
  if (!error) fs::create_symlink(target, link, error);
  if (error) return mossgate::Problem{"cannot link " + link.string() + ": " + error.message()};
  return {};
}

mossgate::Status layOutSampleHome() {
  const fs::path home = "/Users/dev";
  const std::pair<const char*, size_t> files[] = {
      {"Library/Caches/com.example.ide/index.db", 4096},
      {"Library/Developer/Xcode/DerivedData/App-abc/Build/app.o", 8192},
      {".npm/_cacache/content-v2/sha512/ab/cd", 2048},
      {".npm/_cacache/token", 64},
      {".cargo/registry/cache/index.crates.io/serde-1.0.crate", 4096},
      {".gradle/caches/modules-2/files/guava.jar", 4096},
      {".aws/credentials", 128},
      {".ssh/id_ed25519", 400},
      {"Documents/thesis.tex", 1024},
      {".docker/config.json", 256},
  };
  for (const auto& [file, bytes] : files) {
    if (auto made = makeFile(home / file, bytes); !made.ok()) return made;
  }
  const std::pair<const char*, const char*> links[] = {
      {"Documents", "Library/Caches/docs"},
      {".aws", ".cache/aws-link"},
      {".ssh", ".cargo/registry/ssh-link"},
  };
  for (const auto& [target, link] : links) {
    if (auto made = makeLink(home / target, home / link); !made.ok()) return made;
  }
  return {};
}

// One path of the request together with the remark printed beside it. The remark is for the reader
// and is not passed to the handler.
struct RequestLine {
  std::string path;
  const char* why;  // what admission sees in it
};

// Paths reach the handler exactly as spelled here, including the trailing slash and the
// parent-directory steps. A new entry usually needs a matching file or link in layOutSampleHome;
// .yarn/berry/cache is left without one so that a missing path is covered.
const std::vector<RequestLine> kRequest = {
    {"/Users/dev/Library/Caches/com.example.ide", "an IDE cache"},
    {"/Users/dev/Library/Developer/Xcode/DerivedData", "build products"},
    {"/Users/dev/.npm/_cacache/content-v2", "a package cache"},
    {"/Users/dev/.cargo/registry/cache", "a package store"},
    {"/Users/dev/.gradle/caches/", "a build cache (trailing / is standardized away)"},
    {"/Users/dev/.yarn/berry/cache", "a cache that does not exist: skipped, still counted"},
    {"/Users/dev/Library/Caches/docs", "a link inside Caches that leads to Documents"},
    {"/Users/dev/.cache/aws-link", "a link inside .cache that leads to the AWS credential store"},
    {"/Users/dev/.cargo/registry/ssh-link", "a link inside an allowed root that leads to ~/.ssh"},
    {"/Users/dev/.npm/_cacache/token", "a file named like a login token"},
    {"/Users/dev/.docker/config.json", "a file named like a credential config"},
    {"/Users/dev/.cargo/registry/../../.ssh", "a parent-directory step"},
    {"/Users/dev", "the home itself"},
    {"/etc/passwd", "outside every cleanable location"},
};

// What cannot be read is left out: the demo shows the tree, it does not judge it.
void printTree(const fs::path& root) {
  std::vector<std::string> lines;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const auto& entry = *it;
    std::string line = "  " + entry.path().string();
    std::error_code unread;
    if (entry.is_symlink(unread)) {
      line += " -> " + fs::read_symlink(entry.path(), unread).string();
    } else if (entry.is_regular_file(unread)) {
      line += "  (" + std::to_string(entry.file_size(unread)) + " bytes)";
    } else {
      continue;
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  for (const auto& line : lines) std::printf("%s\n", line.c_str());
}

// Indents each line of the text. Empty text gives one blank line, and so does a newline at the
// end, because start may equal the size.
void printIndented(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    std::printf("    %s\n", text.substr(start, end - start).c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

int main() {
  if (const mossgate::Status entered = sandbox::enterPrivateRoot(); !entered.ok()) {
    std::fprintf(stderr, "removal-demo: cannot set up a private root: %s\n", entered.problem().c_str());
    return 1;
  }
  if (const auto laidOut = layOutSampleHome(); !laidOut.ok()) {
    std::fprintf(stderr, "removal-demo: cannot lay out the sample home: %s\n", laidOut.problem().c_str());
    return 1;
  }

  std::printf("== A developer's home, laid out in a private root ==\n");
  printTree("/Users/dev");

  std::printf("\n== Removal request (%zu paths) ==\n", kRequest.size());
  std::vector<std::string> paths;
  for (const auto& line : kRequest) {
    std::printf("  %-48s %s\n", line.path.c_str(), line.why);
    paths.push_back(line.path);
  }

  std::printf("\n== The helper's log while it judges the request ==\n");
  std::fflush(stdout);
  bool success = false;
  std::optional<std::string> message;
  std::vector<std::string> rejected;
  mossgate::handleRemovePaths(paths, [&](bool ok, std::optional<std::string> text, std::vector<std::string> refused) {
    success = ok;
    message = std::move(text);
    rejected = std::move(refused);
  });

  std::printf("\n== Reply ==\n  success: %s\n  message:\n", success ? "true" : "false");
  if (message) {
    printIndented(*message);
  } else {
    std::printf("    (none)\n");
  }
  std::printf("  rejected (%zu, exactly as sent):\n", rejected.size());
  for (const auto& path : rejected) std::printf("    %s\n", path.c_str());

  std::printf("\n== What is left in the home ==\n");
  printTree("/Users/dev");
  std::printf(
      "\nCaches and build products are gone. The credential stores, the token, the docker login and\n"
      "Documents are all still there, although links inside cleanable folders pointed at them.\n");
  return 0;
}
