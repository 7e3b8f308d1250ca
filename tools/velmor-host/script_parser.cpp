#include "tools/velmor-host/script_parser.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <strings.h>

#include "host/igor_model.h"
#include "tools/velmor-host/script_lexer.h"

namespace velmor_host {

namespace {

bool same_name(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

[[noreturn]] void syntax_error(const std::string& what) { throw ScriptError("syntax error: " + what); }

struct BuiltinInfo {
  const char* name;
  Builtin builtin;
};
const BuiltinInfo kBuiltins[] = {
    {"WaveType", Builtin::kWaveType}, {"WaveDims", Builtin::kWaveDims},
    {"DimSize", Builtin::kDimSize},   {"numpnts", Builtin::kNumpnts},
    {"exists", Builtin::kExists},     {"DataFolderExists", Builtin::kDataFolderExists},
    {"cmplx", Builtin::kCmplx},       {"note", Builtin::kNote},
    {"WaveUnits", Builtin::kWaveUnits},
};

struct KeywordInfo {
  const char* name;
  Statement::Kind kind;
};
const KeywordInfo kKeywords[] = {
    {"print", Statement::Kind::kPrint},
    {"Make", Statement::Kind::kMake},
    {"Variable", Statement::Kind::kVariable},
    {"String", Statement::Kind::kString},
    {"NewDataFolder", Statement::Kind::kNewDataFolder},
    {"SetDataFolder", Statement::Kind::kSetDataFolder},
    {"KillDataFolder", Statement::Kind::kKillDataFolder},
    {"KillWaves", Statement::Kind::kKillWaves},
    {"KillVariables", Statement::Kind::kKillVariables},
    {"KillStrings", Statement::Kind::kKillStrings},
    {"dump", Statement::Kind::kDump},
    {"idle", Statement::Kind::kIdle},
    {"sleep", Statement::Kind::kSleep},
    {"message", Statement::Kind::kMessage},
    {"Note", Statement::Kind::kNote},
    {"Save", Statement::Kind::kSave},
    {"SaveData", Statement::Kind::kSaveData},
    {"SaveExperiment", Statement::Kind::kSaveExperiment},
    {"LoadData", Statement::Kind::kLoadData},
    {"LoadWave", Statement::Kind::kLoadWave},
};

std::string plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The parse of one statement's tokens.
class Parser {
 public:
  Parser(const std::vector<xop::XopFunction>& functions, int igor_version,
         std::vector<Token> tokens)
      : functions_(functions), igor_version_(igor_version), tokens_(std::move(tokens)) {}

  Statement statement() {
    Statement st;
    const Token& first = peek();
    if (first.kind != Token::Kind::kName) syntax_error("expected a statement");
    const KeywordInfo* keyword = nullptr;
    for (const KeywordInfo& k : kKeywords) {
      if (!first.quoted && same_name(first.text, k.name)) keyword = &k;
    }
    if (keyword == nullptr) {
      if (first.quoted || peek(1).text != "(" || peek(1).kind != Token::Kind::kPunct) {
        throw ScriptError("unknown name " + first.text);
      }
      st.kind = Statement::Kind::kCall;
      st.items.push_back(item());
      end();
      return st;
    }
    next();
    st.kind = keyword->kind;
    switch (st.kind) {
      case Statement::Kind::kPrint:
        if (!at_end()) {
          st.items.push_back(item());
          while (accept(",")) st.items.push_back(item());
        }
        break;
      case Statement::Kind::kMake:
        make(st);
        break;
      case Statement::Kind::kVariable:
      case Statement::Kind::kString:
        variable(st);
        break;
      case Statement::Kind::kNewDataFolder:
        flags(st, "OS");
        st.paths.push_back(folder_path());
        break;
      case Statement::Kind::kSetDataFolder:
        st.paths.push_back(folder_path());
        break;
      case Statement::Kind::kKillDataFolder:
        flags(st, "Z");
        st.paths.push_back(folder_path());
        break;
      case Statement::Kind::kKillWaves:
      case Statement::Kind::kKillVariables:
      case Statement::Kind::kKillStrings:
        flags(st, "Z");
        st.paths.push_back(object_path());
        while (accept(",")) st.paths.push_back(object_path());
        break;
      case Statement::Kind::kDump:
        if (!at_end()) st.paths.push_back(folder_path());
        break;
      case Statement::Kind::kIdle:
      case Statement::Kind::kSleep:
        st.milliseconds = number("a number of milliseconds");
        if (!(st.milliseconds >= 0)) syntax_error("milliseconds must not be negative");
        break;
      case Statement::Kind::kMessage:
        st.message = integer("a message number");
        while (!at_end() && st.message_items.size() < 2) {
          accept(",");
          st.message_items.push_back(integer("a message item"));
        }
        break;
      case Statement::Kind::kNote:
        flags(st, "K");
        st.paths.push_back(object_path());
        if (accept(",")) {
          st.items.push_back(string_item("the note's text"));
        } else if (!st.kill) {
          syntax_error("expected \",\"" + found());
        }
        break;
      case Statement::Kind::kSave: {
        flags(st, "CO");
        if (!st.complex) syntax_error("Save needs /C (an Igor binary wave file)");
        st.complex = false;
        st.paths.push_back(object_path());
        keyword_as();
        st.items.push_back(string_item("a file name"));
        break;
      }
      case Statement::Kind::kSaveData:
        save_data_flags(st);
        st.items.push_back(string_item("a file name"));
        break;
      case Statement::Kind::kSaveExperiment:
        keyword_as();
        st.items.push_back(string_item("a file name"));
        break;
      case Statement::Kind::kLoadData:
        flags(st, "OR");
        st.items.push_back(string_item("a file name"));
        break;
      case Statement::Kind::kLoadWave:
        flags(st, "O");
        st.items.push_back(string_item("a file name"));
        break;
      case Statement::Kind::kCall:
        break;
    }
    end();
    return st;
  }

 private:
  const Token& peek(std::size_t ahead = 0) const {
    const std::size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  const Token& next() {
    const Token& t = peek();
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  bool at_end() const { return peek().kind == Token::Kind::kEnd; }
  bool is(const char* punct) const {
    return peek().kind == Token::Kind::kPunct && peek().text == punct;
  }
  bool accept(const char* punct) {
    if (!is(punct)) return false;
    next();
    return true;
  }
  void expect(const char* punct) {
    if (!accept(punct)) syntax_error(std::string("expected \"") + punct + "\"" + found());
  }
  void end() {
    if (!at_end()) syntax_error("unexpected " + describe(peek()));
  }
  static std::string describe(const Token& t) {
    switch (t.kind) {
      case Token::Kind::kEnd: return "end of statement";
      case Token::Kind::kString: return "string " + t.text;
      default: return "\"" + t.text + "\"";
    }
  }
  std::string found() const { return ", found " + describe(peek()); }

  // A numeric literal with an optional sign; NaN and Inf count as numbers.
  bool at_number() const {
    std::size_t i = 0;
    while (peek(i).kind == Token::Kind::kPunct && (peek(i).text == "-" || peek(i).text == "+")) ++i;
    const Token& t = peek(i);
    return t.kind == Token::Kind::kNumber ||
           (t.kind == Token::Kind::kName && !t.quoted &&
            (same_name(t.text, "NaN") || same_name(t.text, "Inf")));
  }
  double number(const char* what) {
    if (!at_number()) syntax_error(std::string("expected ") + what + found());
    double sign = 1;
    while (is("-") || is("+")) {
      if (next().text == "-") sign = -sign;
    }
    const Token& t = next();
    if (t.kind == Token::Kind::kNumber) return sign * t.number;
    if (same_name(t.text, "NaN")) return std::numeric_limits<double>::quiet_NaN();
    return sign * std::numeric_limits<double>::infinity();
  }
  long long integer(const char* what) {
    const double v = number(what);
    if (!(std::fabs(v) < 9.2e18) || v != std::trunc(v)) {
      syntax_error(std::string("expected ") + what + " (an integer)");
    }
    return static_cast<long long>(v);
  }
  // A numeric literal as an element of a 64-bit integer wave. Integer
  // literals (decimal or 0x) are taken exactly; other numbers as the host
  // converts a double. Both saturate at the type's limits; NaN gives 0.
  // Answers the element's bits (two's complement when signed).
  std::uint64_t exact_integer(bool is_unsigned) {
    if (!at_number()) syntax_error("expected a number" + found());
    bool negative = false;
    while (is("-") || is("+")) {
      if (next().text == "-") negative = !negative;
    }
    const Token& t = peek();
    std::uint64_t magnitude = 0;
    if (t.kind == Token::Kind::kNumber && integer_literal(t.text, &magnitude)) {
      next();
      if (is_unsigned) return negative ? 0 : magnitude;
      constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;  // of INT64_MIN
      if (negative) {
        return magnitude >= kMaxMagnitude ? kMaxMagnitude : ~magnitude + 1;
      }
      return magnitude >= kMaxMagnitude ? kMaxMagnitude - 1 : magnitude;
    }
    double v = number("a number");
    if (negative) v = -v;
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    if (is_unsigned) {
      if (v <= 0) return 0;
      if (v >= 0x1p64) return UINT64_MAX;
      return static_cast<std::uint64_t>(v);
    }
    if (v <= -0x1p63) return std::uint64_t{1} << 63;
    if (v >= 0x1p63) return static_cast<std::uint64_t>(INT64_MAX);
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  }

  // text, a decimal or 0x literal of digits alone, in *value (saturating at
  // 2^64 - 1); false for any other literal (a fraction, an exponent).
  static bool integer_literal(const std::string& text, std::uint64_t* value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned base = hex ? 16 : 10;
    std::uint64_t v = 0;
    bool saturated = false;
    for (std::size_t i = hex ? 2 : 0; i < text.size(); ++i) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else {
        return false;
      }
      if (v > (UINT64_MAX - digit) / base) saturated = true;
      if (!saturated) v = v * base + digit;
    }
    *value = saturated ? UINT64_MAX : v;
    return true;
  }

  CountInt count(const char* what) {
    const long long v = integer(what);
    if (v < 0) syntax_error(std::string(what) + " must not be negative");
    return static_cast<CountInt>(v);
  }

  std::string path_token(const char* what) {
    if (peek().kind != Token::Kind::kName) syntax_error(std::string("expected ") + what + found());
    return next().text;
  }
  std::string folder_path() { return path_token("a data folder path"); }
  std::string object_path() {
    std::string p = path_token("an object path");
    if (p.back() == ':') syntax_error("expected an object name after " + p);
    return p;
  }

  // Flags of the form /X (and /N=... for Make, read by make()).
  void flags(Statement& st, const char* allowed) {
    while (accept("/")) {
      const std::string f = upper(path_token("a flag"));
      if (f.size() != 1 || std::string(allowed).find(f[0]) == std::string::npos) {
        syntax_error("unknown flag /" + f);
      }
      switch (f[0]) {
        case 'O': st.overwrite = true; break;
        case 'S': st.set_current = true; break;
        case 'Z': st.quiet = true; break;
        case 'C': st.complex = true; break;
        case 'R': st.recursive = true; break;
        case 'K': st.kill = true; break;
        case 'G': break;  // every variable made on the command line is global
      }
    }
  }

  // A string literal or a path that is to name a string variable.
  Item string_item(const char* what) {
    const Token& t = peek();
    if (t.kind != Token::Kind::kString && t.kind != Token::Kind::kName) {
      syntax_error(std::string("expected ") + what + found());
    }
    if (t.kind == Token::Kind::kName && !t.quoted && peek(1).kind == Token::Kind::kPunct &&
        peek(1).text == "(") {
      return call();
    }
    return item();
  }

  void keyword_as() {
    if (peek().kind != Token::Kind::kName || !same_name(peek().text, "as")) {
      syntax_error("expected \"as\"" + found());
    }
    next();
  }

  // /O, /R, /L=n (1 to 7) and /T or /T=NAME, in any order.
  void save_data_flags(Statement& st) {
    while (accept("/")) {
      const std::string f = upper(path_token("a flag"));
      if (f == "O") {
        st.overwrite = true;
      } else if (f == "R") {
        st.recursive = true;
      } else if (f == "L") {
        expect("=");
        const long long v = integer("the objects to save");
        if (v < 1 || v > 7) syntax_error("/L takes 1 to 7 (1 waves, 2 numeric variables, 4 strings)");
        st.objects = static_cast<int>(v);
      } else if (f == "T") {
        st.top_folder = true;
        if (accept("=")) {
          const std::string name = path_token("a folder name");
          if (name.size() > MAX_OBJ_NAME || name.find(':') != std::string::npos) {
            syntax_error("bad folder name " + name);
          }
          st.top_name = name;
        }
      } else {
        syntax_error("unknown flag /" + f);
      }
    }
  }

  void make(Statement& st) {
    bool has_dims = false, is_unsigned = false, is_complex = false;
    char type_flag = 0;
    while (accept("/")) {
      const std::string f = upper(path_token("a flag"));
      if (f == "O") {
        st.overwrite = true;
      } else if (f == "N") {
        expect("=");
        st.dims.clear();
        if (accept("(")) {
          st.dims.push_back(count("a size"));
          while (accept(",")) st.dims.push_back(count("a size"));
          expect(")");
          if (st.dims.size() > MAX_WAVE_DIMS) syntax_error("a wave has at most 4 dimensions");
        } else {
          st.dims.push_back(count("a size"));
        }
        has_dims = true;
      } else if (f == "D" || f == "S" || f == "I" || f == "W" || f == "B" || f == "T" ||
                 (f == "L" && igor_version_ >= igor_model::kFirstVersionWithI64)) {
        if (type_flag != 0 && type_flag != f[0]) {
          syntax_error(std::string("conflicting flags /") + type_flag + " and /" + f);
        }
        type_flag = f[0];
      } else if (f == "U") {
        is_unsigned = true;
      } else if (f == "C") {
        is_complex = true;
      } else {
        syntax_error("unknown flag /" + f);
      }
    }
    switch (type_flag) {
      case 'D': st.wave_type = NT_FP64; break;
      case 'I': st.wave_type = NT_I32; break;
      case 'W': st.wave_type = NT_I16; break;
      case 'B': st.wave_type = NT_I8; break;
      case 'L': st.wave_type = NT_I64; break;
      case 'T': st.wave_type = TEXT_WAVE_TYPE; break;
      default: st.wave_type = NT_FP32; break;
    }
    const bool text = st.wave_type == TEXT_WAVE_TYPE;
    const bool integral = st.wave_type & (NT_I8 | NT_I16 | NT_I32 | NT_I64);
    if (is_unsigned) {
      if (!integral) {
        syntax_error(igor_version_ >= igor_model::kFirstVersionWithI64
                         ? "/U needs an integer type (/L, /I, /W or /B)"
                         : "/U needs an integer type (/I, /W or /B)");
      }
      st.wave_type |= NT_UNSIGNED;
    }
    if (is_complex) {
      if (text) syntax_error("/C does not apply to text waves");
      if (st.wave_type & NT_I64) syntax_error("/C does not apply to 64-bit integer waves");
      st.wave_type |= NT_CMPLX;
    }
    st.paths.push_back(object_path());
    std::vector<CountInt> shape;
    if (accept("=")) {
      st.has_values = true;
      expect("{");
      if (is("{")) {
        CountInt columns = 0, rows = -1;
        do {
          expect("{");
          const CountInt n = value_list(st, "}");
          if (rows >= 0 && n != rows) syntax_error("columns of different lengths");
          rows = n;
          ++columns;
        } while (accept(","));
        expect("}");
        shape = {rows, columns};
      } else {
        shape = {value_list(st, "}")};
      }
    }
    if (has_dims && st.has_values) {
      CountInt points = 1, values = 1;
      for (CountInt d : st.dims) points *= d;
      for (CountInt d : shape) values *= d;
      if (points != values) {
        syntax_error(plural(static_cast<std::size_t>(values), "value") + " for " +
                     plural(static_cast<std::size_t>(points), "point"));
      }
    } else if (st.has_values) {
      st.dims = shape;
    } else if (!has_dims) {
      st.dims = {128};  // Igor's default length
    }
    while (st.dims.size() > 1 && st.dims.back() == 0) st.dims.pop_back();
  }

  // Values up to the closing brace; answers their number.
  CountInt value_list(Statement& st, const char* close) {
    CountInt n = 0;
    if (accept(close)) return 0;
    const bool text = st.wave_type == TEXT_WAVE_TYPE;
    const bool complex = st.wave_type & NT_CMPLX;
    const bool int64 = st.wave_type & NT_I64;
    do {
      if (int64) {
        st.integers.push_back(exact_integer((st.wave_type & NT_UNSIGNED) != 0));
      } else if (text) {
        if (peek().kind != Token::Kind::kString) syntax_error("expected a string" + found());
        st.texts.push_back(next().text);
      } else if (peek().kind == Token::Kind::kName && same_name(peek().text, "cmplx")) {
        if (!complex) syntax_error("cmplx needs a complex wave (/C)");
        next();
        expect("(");
        st.numbers.push_back(number("a number"));
        expect(",");
        st.numbers.push_back(number("a number"));
        expect(")");
      } else {
        st.numbers.push_back(number("a number"));
        if (complex) st.numbers.push_back(0);
      }
      ++n;
    } while (accept(","));
    expect(close);
    return n;
  }

  void variable(Statement& st) {
    const bool is_string = st.kind == Statement::Kind::kString;
    flags(st, is_string ? "G" : "GC");
    st.paths.push_back(object_path());
    if (!accept("=")) return;
    Item value = item();
    const bool complex_literal = value.kind == Item::Kind::kCall && value.builtin == Builtin::kCmplx;
    if (is_string && (value.kind == Item::Kind::kNumber || complex_literal)) {
      syntax_error("String needs a string value");
    }
    if (!is_string && value.kind == Item::Kind::kString) {
      syntax_error("Variable needs a numeric value");
    }
    if (!is_string && !st.complex && complex_literal) {
      syntax_error("a complex value needs Variable/C");
    }
    st.items.push_back(std::move(value));
  }

  Item item() {
    Item it;
    const Token& t = peek();
    if (t.kind == Token::Kind::kString) {
      it.kind = Item::Kind::kString;
      it.text = next().text;
      return it;
    }
    if (at_number()) {
      it.kind = Item::Kind::kNumber;
      it.number = number("a number");
      return it;
    }
    if (t.kind != Token::Kind::kName) syntax_error("expected a value" + found());
    if (!t.quoted && peek(1).kind == Token::Kind::kPunct && peek(1).text == "(") return call();
    it.kind = Item::Kind::kPath;
    it.text = object_path();
    while (accept("[")) {
      it.indices.push_back(count("a point index"));
      expect("]");
      if (it.indices.size() > MAX_WAVE_DIMS) syntax_error("a wave has at most 4 dimensions");
    }
    return it;
  }

  Item call() {
    Item it;
    it.kind = Item::Kind::kCall;
    it.text = next().text;
    for (std::size_t i = 0; i < functions_.size(); ++i) {
      if (same_name(it.text, functions_[i].name)) it.function = static_cast<int>(i);
    }
    for (const BuiltinInfo& b : kBuiltins) {
      if (same_name(it.text, b.name)) it.builtin = b.builtin;
    }
    if (it.function < 0 && it.builtin == Builtin::kNone) throw ScriptError("unknown name " + it.text);
    expect("(");
    if (!accept(")")) {
      do {
        it.args.push_back(item());
      } while (accept(","));
      expect(")");
    }
    check_call(it);
    return it;
  }

  // Argument count and, for literals, argument kinds. Paths and calls are
  // checked when they are evaluated.
  void check_call(const Item& it) const {
    enum Kind { S = xop::kTypeString, D = xop::kTypeDouble, W = xop::kTypeWave };
    std::vector<int> kinds;
    switch (it.builtin) {
      case Builtin::kWaveType:
      case Builtin::kWaveDims:
      case Builtin::kNumpnts: kinds = {W}; break;
      case Builtin::kDimSize: kinds = {W, D}; break;
      case Builtin::kExists:
      case Builtin::kDataFolderExists: kinds = {S}; break;
      case Builtin::kCmplx: kinds = {D, D}; break;
      case Builtin::kNote: kinds = {W}; break;
      case Builtin::kWaveUnits: kinds = {W, D}; break;
      case Builtin::kNone: kinds = functions_[static_cast<std::size_t>(it.function)].params; break;
    }
    if (it.args.size() != kinds.size()) {
      syntax_error(it.text + " takes " + plural(kinds.size(), "argument") + ", got " +
                   std::to_string(it.args.size()));
    }
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      const Item& a = it.args[i];
      const std::string which = "argument " + std::to_string(i + 1) + " of " + it.text;
      if (kinds[i] == W && (a.kind != Item::Kind::kPath || !a.indices.empty())) {
        syntax_error(which + " must be a wave");
      }
      if (kinds[i] == S && a.kind == Item::Kind::kNumber) syntax_error(which + " must be a string");
      if (kinds[i] == D && a.kind == Item::Kind::kString) syntax_error(which + " must be a number");
    }
  }

  const std::vector<xop::XopFunction>& functions_;
  const int igor_version_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

}  // namespace

ScriptParser::ScriptParser(const std::vector<xop::XopFunction>& functions)
    : functions_(functions) {}

Statement ScriptParser::parse(const std::string& statement) const {
  Parser p(functions_, igor_version_, tokenize(statement));
  return p.statement();
}

}  // namespace velmor_host
