/*
 * Turns the text of a requirement into a list of clauses, or into nothing if some part of it is
 * not understood. The text is first cut into tokens, which the parser then walks once from left to
 * right. Its accept methods move on only when the token matches, so a clause can try one keyword
 * after another from the same place. Once a clause's first word has matched there is no way back:
 * a mismatch after it fails the whole text.
 */
#include "platform/security/requirement.h"

#include <cctype>

namespace security {

namespace {

// One token: a bare word (letters, digits, '.', '_'), a punctuation mark, or a
// quoted string with its escapes undone.
struct Token {
  enum class Kind { word, string, openBracket, closeBracket, equals } kind;
  std::string text;
};

// The cast matters because isalnum is undefined for negative values. Counting '.' as a word
// character makes subject.OU one token.
bool isWordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_';
}

std::optional<std::vector<Token>> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      ++i;
    } else if (c == '[') {
      tokens.push_back({Token::Kind::openBracket, "["});
      ++i;
    } else if (c == ']') {
      tokens.push_back({Token::Kind::closeBracket, "]"});
      ++i;
    } else if (c == '=') {
      tokens.push_back({Token::Kind::equals, "="});
      ++i;
    } else if (c == '"') {
      std::string value;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        const char s = text[i++];
        if (s == '"') {
          closed = true;
          break;
        }
        if (s == '\\') {
          // A backslash may stand only before a quote or another backslash, so "a\"b" gives a"b
          // and "a\n" is refused.
          if (i == text.size() || (text[i] != '"' && text[i] != '\\')) return std::nullopt;
          value += text[i++];
        } else {
          value += s;
        }
      }
      if (!closed) return std::nullopt;
      tokens.push_back({Token::Kind::string, std::move(value)});
    } else if (isWordCharacter(c)) {
      const size_t start = i;
      while (i < text.size() && isWordCharacter(text[i])) ++i;
      tokens.push_back({Token::Kind::word, std::string(text.substr(start, i - start))});
    } else {
      return std::nullopt;
    }
  }
  return tokens;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  // Needs at least one clause, so empty text fails.
  std::optional<CompiledRequirement> requirement() {
    CompiledRequirement compiled;
    do {
      auto parsed = clause();
      if (!parsed) return std::nullopt;
      compiled.clauses.push_back(std::move(*parsed));
    } while (acceptWord("and"));
    // Leftover tokens refuse the text, rather than dropping a condition that its writer meant to
    // apply.
    if (next_ != tokens_.size()) return std::nullopt;
    return compiled;
  }

 private:
  std::optional<RequirementClause> clause() {
    if (acceptWord("anchor")) {
      if (!acceptWord("apple") || !acceptWord("generic")) return std::nullopt;
      return AnchorAppleGeneric{};
    }
    if (acceptWord("certificate")) {
      if (!acceptWord("leaf") || !accept(Token::Kind::openBracket) || !acceptWord("subject.OU") ||
          !accept(Token::Kind::closeBracket) || !accept(Token::Kind::equals))
        return std::nullopt;
      auto value = string();
      if (!value) return std::nullopt;
      return LeafSubjectOrganizationalUnit{std::move(*value)};
    }
    // The equals sign is optional here, unlike after the certificate field: identifier "a.b" and
    // identifier = "a.b" give the same clause.
    if (acceptWord("identifier")) {
      (void)accept(Token::Kind::equals);
      auto value = string();
      if (!value) return std::nullopt;
      return SigningIdentifier{std::move(*value)};
    }
    return std::nullopt;
  }

  std::optional<std::string> string() {
    if (next_ == tokens_.size() || tokens_[next_].kind != Token::Kind::string) return std::nullopt;
    return tokens_[next_++].text;
  }
  bool accept(Token::Kind kind) {
    if (next_ == tokens_.size() || tokens_[next_].kind != kind) return false;
    ++next_;
    return true;
  }
  // Compares case-sensitively and looks at the kind too, so a quoted "and" is never taken for the
  // keyword.
  bool acceptWord(std::string_view word) {
    if (next_ == tokens_.size() || tokens_[next_].kind != Token::Kind::word || tokens_[next_].text != word)
      return false;
    ++next_;
    return true;
  }

  std::vector<Token> tokens_;
  // Index of the first token not yet used; equal to the size of tokens_ at the end, which each
  // access checks first.
  size_t next_ = 0;
};

}  // namespace

std::optional<CompiledRequirement> compileRequirement(std::string_view text) {
  auto tokens = tokenize(text);
  if (!tokens) return std::nullopt;
  return Parser(std::move(*tokens)).requirement();
}

}  // namespace security
