// catalogue-table: the README's table of what can be cleaned, written from
// the catalogue itself, so that the two cannot drift apart.
//
//   catalogue-table               prints the table
//   catalogue-table --check FILE  exit 1 when FILE's table is not this one
//   catalogue-table --write FILE  puts this table in FILE, between its markers

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "companion/catalogue.h"
#include "result/result.h"

namespace {

using mossgate::companion::CatalogueTarget;
using mossgate::companion::TargetScope;

constexpr std::string_view kBegin = "<!-- catalogue: written by catalogue-table --write README.md; do not edit -->\n";
constexpr std::string_view kEnd = "<!-- end of catalogue -->\n";

std::string location(const CatalogueTarget& target) {
  const std::string at = "`~/" + std::string(target.location);
  switch (target.scope) {
    case TargetScope::whole:
    case TargetScope::freedesktopTrash:
      return at + "`";
    case TargetScope::contents:
      return at + "/*`";
    case TargetScope::remainder:
      return at + "/*` (the rest)";
    case TargetScope::projectDiscovery:
      return "build folders in the project roots";
  }
  return at + "`";
}

std::string table() {
  std::string text =
      "| id | location | kind | removed by | quick clean | selected | what it is |\n"
      "|---|---|---|---|---|---|---|\n";
  for (const CatalogueTarget& target : mossgate::companion::catalogue()) {
    text += "| `" + std::string(target.id) + "` | " + location(target) + " | " +
            std::string(mossgate::companion::kindName(target.kind)) + " | " +
            (target.remover == mossgate::companion::Remover::helper ? "the helper" : "the user") + " | " +
            (target.quickClean ? "yes" : "") + " | " + (target.selectedByDefault ? "yes" : "") + " | " +
            std::string(target.description) +
            (mossgate::companion::fromAnotherSystem(target) ? "; offered only where the home has it" : "") + " |\n";
  }
  return text;
}

// FILE's text with its table replaced by `table`; a problem without both markers.
mossgate::Result<std::string> withTable(const std::string& file) {
  std::ifstream in(file);
  std::stringstream read;
  read << in.rdbuf();
  std::string text = read.str();
  const size_t begin = text.find(kBegin);
  const size_t end = text.find(kEnd);
  if (!in || begin == std::string::npos || end == std::string::npos || end < begin) {
    return mossgate::Problem{file + " has no table between the catalogue markers"};
  }
  text.replace(begin + kBegin.size(), end - begin - kBegin.size(), table());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) {
    std::fputs(table().c_str(), stdout);
    return 0;
  }
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  const bool write = argc == 3 && std::strcmp(argv[1], "--write") == 0;
  if (!check && !write) {
    std::fputs("usage: catalogue-table [--check FILE | --write FILE]\n", stderr);
    return 2;
  }
  const auto replaced = withTable(argv[2]);
  if (!replaced.ok()) {
    std::fprintf(stderr, "catalogue-table: %s\n", replaced.problem().c_str());
    return 2;
  }
  const std::string& text = replaced.value();
  std::ifstream in(argv[2]);
  std::stringstream current;
  current << in.rdbuf();
  if (check) {
    if (current.str() == text) return 0;
    std::fprintf(stderr, "catalogue-table: the table in %s is not the catalogue's; run catalogue-table --write %s\n",
                 argv[2], argv[2]);
    return 1;
  }
  std::ofstream(argv[2], std::ios::trunc) << text;
  return 0;
}
