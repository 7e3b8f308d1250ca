#include "tools/velmor-host/script_lexer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace velmor_host {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':';
}

// The quoted name starting at the quote at i, appended to text without its
// quotes; answers the index past the closing quote.
std::size_t quoted_name(const std::string& s, std::size_t i, std::string& text) {
  const std::size_t close = s.find('\'', i + 1);
  if (close == std::string::npos) throw ScriptError("syntax error: unterminated quoted name");
  const std::string name = s.substr(i + 1, close - i - 1);
  if (name.empty() || name.size() > 31) {
    throw ScriptError("syntax error: a quoted name holds 1 to 31 bytes");
  }
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"' || c == ':' || c == ';') {
      throw ScriptError("syntax error: bad character in the quoted name '" + name + "'");
    }
  }
  text += name;
  return close + 1;
}

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::vector<std::string> split_statements(const std::string& line) {
  std::vector<std::string> out;
  std::string current;
  bool in_string = false;
  bool in_quote = false;  // a quoted name
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_quote) {
      current += c;
      if (c == '\'') in_quote = false;
      continue;
    }
    if (in_string) {
      current += c;
      if (c == '\\' && i + 1 < line.size()) {
        current += line[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      current += c;
    } else if (c == '\'') {
      in_quote = true;
      current += c;
    } else if (c == ';') {
      out.push_back(trim(current));
      current.clear();
    } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
      break;
    } else {
      current += c;
    }
  }
  if (in_string) throw ScriptError("syntax error: unterminated string");
  out.push_back(trim(current));
  std::vector<std::string> statements;
  for (std::string& s : out) {
    if (!s.empty()) statements.push_back(std::move(s));
  }
  return statements;
}

std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && is_blank(s[i])) ++i;
    Token t;
    if (i == s.size()) {
      tokens.push_back(t);
      return tokens;
    }
    const char c = s[i];
    if (c == '"') {
      t.kind = Token::Kind::kString;
      ++i;
      while (true) {
        if (i == s.size()) throw ScriptError("syntax error: unterminated string");
        const char d = s[i++];
        if (d == '"') break;
        if (d != '\\') {
          t.text += d;
          continue;
        }
        if (i == s.size()) throw ScriptError("syntax error: unterminated string");
        const char e = s[i++];
        switch (e) {
          case '"': t.text += '"'; break;
          case '\\': t.text += '\\'; break;
          case 't': t.text += '\t'; break;
          case 'n': t.text += '\n'; break;
          case 'r': t.text += '\r'; break;
          default: throw ScriptError(std::string("syntax error: unknown escape \\") + e);
        }
      }
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      t.kind = Token::Kind::kNumber;
      const char* start = s.c_str() + i;
      char* end = nullptr;
      t.number = std::strtod(start, &end);
      std::size_t n = static_cast<std::size_t>(end - start);
      // A name character right after the number (as in "12ab" or "1e") makes
      // no literal.
      if (i + n < s.size() && is_name_char(s[i + n])) {
        throw ScriptError("syntax error: bad number " + s.substr(i, n + 1));
      }
      t.text = s.substr(i, n);
      i += n;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '\'') {
      t.kind = Token::Kind::kName;
      while (i < s.size()) {
        if (is_name_char(s[i])) {
          t.text += s[i++];
        } else if (s[i] == '\'') {
          i = quoted_name(s, i, t.text);
          t.quoted = true;
          if (i < s.size() && is_name_char(s[i]) && s[i] != ':') {
            throw ScriptError("syntax error: a quoted name must end its part of the path");
          }
        } else {
          break;
        }
      }
    } else if (std::strchr("()[]{},=/+-", c) != nullptr) {
      t.kind = Token::Kind::kPunct;
      t.text = std::string(1, c);
      ++i;
    } else {
      throw ScriptError(std::string("syntax error: unexpected character ") + c);
    }
    tokens.push_back(std::move(t));
  }
}

}  // namespace velmor_host
