// The lexical level of velmor-host's command lines: the split of a line into
// statements, and the tokens of one statement.
#ifndef VELMOR_TOOLS_VELMOR_HOST_SCRIPT_LEXER_H_
#define VELMOR_TOOLS_VELMOR_HOST_SCRIPT_LEXER_H_

#include <stdexcept>
#include <string>
#include <vector>

namespace velmor_host {

// A line that cannot be parsed, or a call of a name nobody registered. The
// host reports it and stops reading.
class ScriptError : public std::runtime_error {
 public:
  explicit ScriptError(const std::string& message) : std::runtime_error(message) {}
};

// The statements of one command line: split at every ';' outside a string
// literal and a quoted name, cut at "//" outside them (the rest of the line
// is a comment), each trimmed of surrounding blanks; empty statements are
// dropped. Throws ScriptError for an unterminated string literal.
std::vector<std::string> split_statements(const std::string& line);

struct Token {
  enum class Kind {
    kEnd,     // past the last token
    kName,    // a name or a data-folder path: letters, digits, '_' and ':', and
              // liberal names in single quotes ('my wave', root:'1st':w)
    kNumber,  // a numeric literal (number holds its value)
    kString,  // a string literal (text holds its bytes, escapes resolved)
    kPunct,   // one of ( ) [ ] { } , = / + -  (text holds it)
  };
  Kind kind = Kind::kEnd;
  std::string text;  // a kName: the path with its names' quotes taken off
  double number = 0;
  bool quoted = false;  // a kName with a quoted name: never a keyword or a function
};

// The tokens of one statement, ending with one kEnd token. Numbers are
// decimal or 0x hexadecimal literals (a sign is a separate token); NaN and
// Inf are names. String escapes: \" \\ \t \n \r. A quoted name holds 1 to
// 31 bytes, none of them a control character or one of " ' : ;, as Igor's
// liberal names. Throws ScriptError for a character that starts no token, an
// unknown escape, an unterminated string literal or a bad quoted name.
std::vector<Token> tokenize(const std::string& statement);

}  // namespace velmor_host

#endif  // VELMOR_TOOLS_VELMOR_HOST_SCRIPT_LEXER_H_
