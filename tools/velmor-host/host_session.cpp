#include "tools/velmor-host/host_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <thread>
#include <strings.h>

#include "host/igor_files.h"
#include "tools/velmor-host/script_lexer.h"
#include "tools/velmor-host/value_format.h"
#include "xop/param_block.h"
#include "xop/text_handle.h"
#include "xop/xdk_utils.h"
#include "xop/xop_resources.h"

namespace velmor_host {

// The value of an item: a number, a complex number or a string, which a
// string function may answer as null.
struct HostSession::Value {
  enum class Kind { kNumber, kComplex, kString, kNullString };
  Kind kind = Kind::kNumber;
  std::complex<double> number;
  std::string text;
  std::string exact;  // a point of a 64-bit integer wave: all its digits

  static Value of(double v) { return Value{Kind::kNumber, v, {}, {}}; }
  static Value of(std::complex<double> v) { return Value{Kind::kComplex, v, {}, {}}; }
  static Value of(std::string s) { return Value{Kind::kString, 0, std::move(s), {}}; }
};

// A statement that cannot complete: the rest of its line is abandoned.
class HostSession::Abandon {
 public:
  explicit Abandon(std::string message) : message(std::move(message)) {}
  std::string message;
};

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Folder paths as the host takes them: a bare name other than root is a
// child of the current data folder.
DataFolderHandle find_folder(const std::string& path) {
  std::string p = path;
  if (p.find(':') == std::string::npos && strcasecmp(p.c_str(), "root") != 0) p = ":" + p;
  if (p.size() > MAXCMDLEN) return nullptr;
  char buffer[MAXCMDLEN + 1];
  std::strcpy(buffer, p.c_str());
  DataFolderHandle df = nullptr;
  if (GetNamedDataFolder(nullptr, buffer, &df) != 0) return nullptr;
  return df;
}

// An object path split into its folder and name.
struct ObjectRef {
  DataFolderHandle folder = nullptr;  // null: the folder does not exist
  std::string name;
  std::string full;  // "root:a:name"
};

ObjectRef split_object(const std::string& path) {
  ObjectRef r;
  const std::size_t colon = path.rfind(':');
  if (colon == std::string::npos) {
    r.folder = igor_model::current();
    r.name = path;
  } else {
    const std::string folder = path.substr(0, colon);
    r.folder = folder.empty() ? igor_model::current() : find_folder(folder);
    r.name = path.substr(colon + 1);
  }
  if (r.folder) r.full = igor_model::full_path(r.folder) + ":" + r.name;
  return r;
}

enum class ObjectKind { kNone, kWave, kNumVar, kStrVar };

ObjectKind kind_of(const ObjectRef& r) {
  if (!r.folder) return ObjectKind::kNone;
  if (igor_model::wave(r.full)) return ObjectKind::kWave;
  if (igor_model::num_var(r.full)) return ObjectKind::kNumVar;
  if (igor_model::str_var(r.full)) return ObjectKind::kStrVar;
  return ObjectKind::kNone;
}

const char* kind_name(ObjectKind k) {
  switch (k) {
    case ObjectKind::kWave: return "a wave";
    case ObjectKind::kNumVar: return "a numeric variable";
    case ObjectKind::kStrVar: return "a string variable";
    case ObjectKind::kNone: break;
  }
  return "nothing";
}

template <typename T>
double element(const void* data, std::size_t i) {
  T v;
  std::memcpy(&v, static_cast<const char*>(data) + i * sizeof(T), sizeof(T));
  return static_cast<double>(v);
}

// Element i of numeric data of that type code without its complex bit.
double numeric_element(const void* data, int real_type, std::size_t i) {
  switch (real_type) {
    case NT_FP32: return element<float>(data, i);
    case NT_FP64: return element<double>(data, i);
    case NT_I8: return element<std::int8_t>(data, i);
    case NT_I16: return element<std::int16_t>(data, i);
    case NT_I32: return element<std::int32_t>(data, i);
    case NT_I64: return element<std::int64_t>(data, i);
    case NT_I64 | NT_UNSIGNED: return element<std::uint64_t>(data, i);
    case NT_I8 | NT_UNSIGNED: return element<std::uint8_t>(data, i);
    case NT_I16 | NT_UNSIGNED: return element<std::uint16_t>(data, i);
    case NT_I32 | NT_UNSIGNED: return element<std::uint32_t>(data, i);
  }
  return std::nan("");
}

std::string handle_text(Handle h) {
  return std::string(static_cast<const char*>(*h), static_cast<std::size_t>(GetHandleSize(h)));
}

std::string join_path_point(const std::string& path, const std::vector<CountInt>& indices) {
  std::string s = path;
  for (CountInt i : indices) s += "[" + std::to_string(i) + "]";
  return s;
}

}  // namespace

HostSession::HostSession(std::ostream& out, std::ostream& err)
    : out_(out),
      err_(err),
      parser_(xop::xopf_table()),
      addresses_(xop::xopf_table().size(), nullptr) {}

bool HostSession::start(igor_model::XOPMain main, int igor_version) {
  const int main_result = igor_model::load_module(main, igor_version);
  const XOPIORecResult code = igor_model::start_result();
  if (code != 0 || main_result != 0 || !igor_model::entry_registered()) {
    out_.flush();
    err_ << "module failed to start: " << code << '\n';
    err_.flush();
    return false;
  }
  started_ = true;
  parser_.set_igor_version(igor_version);
  for (std::size_t i = 0; i < addresses_.size(); ++i) {
    const XOPIORecResult address =
        igor_model::send_message(xop::message::kFunctionAddress, static_cast<XOPIORecParam>(i));
    addresses_[i] = reinterpret_cast<XopFunctionEntry>(address);
  }
  return true;
}

HostSession::LineResult HostSession::run_line(const std::string& line, int number) {
  const std::string text = trim(line);
  if (echo_ && !text.empty()) out_ << "\u2022" << text << '\n';
  if (text.empty() || text.compare(0, 2, "//") == 0) return LineResult::kSkipped;
  std::vector<Statement> statements;
  try {
    for (const std::string& s : split_statements(text)) statements.push_back(parser_.parse(s));
  } catch (const ScriptError& e) {
    out_.flush();
    err_ << "line " << number << ": " << e.what() << '\n';
    err_.flush();
    stopped_ = true;
    return LineResult::kStopped;
  }
  LineResult result = LineResult::kRan;
  try {
    for (const Statement& st : statements) execute(st);
  } catch (const Abandon& a) {
    out_.flush();
    err_ << "line " << number << ": " << a.message << '\n';
    err_.flush();
    abandoned_ = true;
    result = LineResult::kAbandoned;
  }
  if (started_) igor_model::send_message(xop::message::kIdle);
  out_.flush();
  return result;
}

void HostSession::finish() {
  if (started_ && !finished_) igor_model::send_message(xop::message::kCleanup);
  finished_ = true;
}

int HostSession::exit_status() const {
  if (stopped_) return 2;
  if (abandoned_) return 1;
  return 0;
}

void HostSession::execute(const Statement& st) {
  switch (st.kind) {
    case Statement::Kind::kCall:
      call(st.items[0]);
      break;
    case Statement::Kind::kPrint: {
      std::string line;
      for (std::size_t i = 0; i < st.items.size(); ++i) {
        if (i > 0) line += ' ';
        line += print_item(st.items[i]);
      }
      out_ << line << '\n';
      break;
    }
    case Statement::Kind::kMake:
      make(st);
      break;
    case Statement::Kind::kVariable:
    case Statement::Kind::kString:
      assign(st);
      break;
    case Statement::Kind::kNewDataFolder:
      new_data_folder(st);
      break;
    case Statement::Kind::kSetDataFolder: {
      DataFolderHandle df = find_folder(st.paths[0]);
      if (!df) throw Abandon("no data folder " + st.paths[0]);
      SetCurrentDataFolder(df);
      break;
    }
    case Statement::Kind::kKillDataFolder:
      kill_data_folder(st);
      break;
    case Statement::Kind::kKillWaves:
    case Statement::Kind::kKillVariables:
    case Statement::Kind::kKillStrings:
      kill_objects(st);
      break;
    case Statement::Kind::kDump: {
      DataFolderHandle df = igor_model::current();
      if (!st.paths.empty()) {
        df = find_folder(st.paths[0]);
        if (!df) throw Abandon("no data folder " + st.paths[0]);
      }
      std::string text;
      dump(df, 0, text);
      out_ << text;
      break;
    }
    case Statement::Kind::kIdle:
      idle_for(st.milliseconds);
      break;
    case Statement::Kind::kSleep:
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(st.milliseconds));
      break;
    case Statement::Kind::kMessage:
      message(st);
      break;
    case Statement::Kind::kNote:
    case Statement::Kind::kSave:
    case Statement::Kind::kSaveData:
    case Statement::Kind::kSaveExperiment:
    case Statement::Kind::kLoadData:
    case Statement::Kind::kLoadWave:
      files(st);
      break;
  }
}

void HostSession::files(const Statement& st) {
  std::string text;
  if (!st.items.empty()) {
    const Value v = evaluate(st.items[0]);
    if (v.kind != Value::Kind::kString) {
      throw Abandon(st.kind == Statement::Kind::kNote ? "the note must be a string"
                                                      : "the file name must be a string");
    }
    text = v.text;
  }
  waveHndl w = nullptr;
  if (st.kind == Statement::Kind::kNote || st.kind == Statement::Kind::kSave) {
    const ObjectRef r = split_object(st.paths[0]);
    if (!r.folder) throw Abandon("no data folder for " + st.paths[0]);
    const ObjectKind k = kind_of(r);
    if (k == ObjectKind::kNone) throw Abandon("no wave " + st.paths[0]);
    if (k != ObjectKind::kWave) throw Abandon(st.paths[0] + " is not a wave");
    w = igor_model::wave(r.full);
  }
  std::string err;
  switch (st.kind) {
    case Statement::Kind::kNote: {
      std::string note = st.kill ? std::string() : igor_model::note(w);
      if (!note.empty() && !st.items.empty()) note += '\r';
      igor_model::set_note(w, note + text);
      return;
    }
    case Statement::Kind::kSave:
      err = igor_files::save_wave(w, text, st.overwrite);
      break;
    case Statement::Kind::kSaveData: {
      igor_files::SaveDataOptions o;
      o.overwrite = st.overwrite;
      o.recursive = st.recursive;
      o.objects = st.objects;
      o.wrap = st.top_folder;
      o.top_name = st.top_name;
      err = igor_files::save_data(nullptr, text, o);
      break;
    }
    case Statement::Kind::kSaveExperiment:
      err = igor_files::save_experiment(text);
      break;
    case Statement::Kind::kLoadData:
      err = igor_files::load_data(nullptr, text, st.overwrite, st.recursive);
      break;
    case Statement::Kind::kLoadWave:
      err = igor_files::load_wave(nullptr, text, st.overwrite);
      break;
    default:
      break;
  }
  if (!err.empty()) throw Abandon(err);
}

void HostSession::make(const Statement& st) {
  const std::string& path = st.paths[0];
  const ObjectRef r = split_object(path);
  if (!r.folder) throw Abandon("no data folder for " + path);
  const ObjectKind existing = kind_of(r);
  if (existing != ObjectKind::kNone && (!st.overwrite || existing != ObjectKind::kWave)) {
    throw Abandon(path + " already exists as " + kind_name(existing));
  }
  waveHndl w = igor_model::make_wave(r.full, st.wave_type, st.dims);
  if (!w) throw Abandon("cannot make " + path);
  if (st.has_values) {
    if (st.wave_type == TEXT_WAVE_TYPE) {
      igor_model::set_texts(w, st.texts);
    } else if (!st.integers.empty()) {
      std::memcpy(igor_model::data(w), st.integers.data(),
                  st.integers.size() * sizeof(std::uint64_t));
    } else {
      igor_model::set_values(w, st.numbers);
    }
  }
}

void HostSession::assign(const Statement& st) {
  const std::string& path = st.paths[0];
  const ObjectRef r = split_object(path);
  if (!r.folder) throw Abandon("no data folder for " + path);
  const bool is_string = st.kind == Statement::Kind::kString;
  const ObjectKind wanted = is_string ? ObjectKind::kStrVar : ObjectKind::kNumVar;
  const ObjectKind existing = kind_of(r);
  if (existing != ObjectKind::kNone && existing != wanted) {
    throw Abandon(path + " already exists as " + kind_name(existing));
  }
  Value v = is_string ? Value::of(std::string()) : Value::of(0.0);
  if (!st.items.empty()) v = evaluate(st.items[0]);
  bool ok = false;
  if (is_string) {
    if (v.kind == Value::Kind::kNullString) throw Abandon("null string assigned to " + path);
    if (v.kind != Value::Kind::kString) throw Abandon("the value of " + path + " must be a string");
    ok = igor_model::set_str(r.full, v.text);
  } else if (v.kind == Value::Kind::kNumber && !st.complex) {
    ok = igor_model::set_num(r.full, v.number.real());
  } else if (st.complex &&
             (v.kind == Value::Kind::kNumber || v.kind == Value::Kind::kComplex)) {
    ok = igor_model::set_complex(r.full, v.number);
  } else {
    throw Abandon("the value of " + path + " must be a " + (st.complex ? "number" : "real number"));
  }
  if (!ok) throw Abandon("cannot make " + path);
}

void HostSession::new_data_folder(const Statement& st) {
  std::string path = st.paths[0];
  while (path.size() > 1 && path.back() == ':') path.pop_back();
  DataFolderHandle df = find_folder(path);
  if (df) {
    if (!st.overwrite) throw Abandon(path + " already exists");
  } else {
    const std::size_t colon = path.rfind(':');
    DataFolderHandle parent = igor_model::current();
    std::string name = path;
    if (colon != std::string::npos) {
      const std::string parent_path = path.substr(0, colon);
      name = path.substr(colon + 1);
      if (!parent_path.empty()) parent = find_folder(parent_path);
      if (!parent) throw Abandon("no data folder " + parent_path);
    }
    char buffer[MAX_OBJ_NAME + 1] = {};
    if (name.size() > MAX_OBJ_NAME) throw Abandon("cannot make data folder " + path);
    std::memcpy(buffer, name.data(), name.size());
    if (NewDataFolder(parent, buffer, &df) != 0) throw Abandon("cannot make data folder " + path);
  }
  if (st.set_current) SetCurrentDataFolder(df);
}

void HostSession::kill_data_folder(const Statement& st) {
  const std::string& path = st.paths[0];
  DataFolderHandle df = find_folder(path);
  if (!df) {
    if (st.quiet) return;
    throw Abandon("no data folder " + path);
  }
  if (df == igor_model::root()) throw Abandon("cannot kill the root data folder");
  const std::string full = igor_model::full_path(df);
  const std::string current = igor_model::full_path(igor_model::current());
  // As in Igor, killing the current folder (or one above it) makes its
  // parent current.
  if (current == full || current.compare(0, full.size() + 1, full + ":") == 0) {
    igor_model::set_current(igor_model::folder(full.substr(0, full.rfind(':'))));
  }
  if (!igor_model::kill_folder(full)) throw Abandon("cannot kill " + path);
}

void HostSession::kill_objects(const Statement& st) {
  ObjectKind wanted = ObjectKind::kWave;
  const char* noun = "wave";
  if (st.kind == Statement::Kind::kKillVariables) {
    wanted = ObjectKind::kNumVar;
    noun = "numeric variable";
  } else if (st.kind == Statement::Kind::kKillStrings) {
    wanted = ObjectKind::kStrVar;
    noun = "string variable";
  }
  for (const std::string& path : st.paths) {
    const ObjectRef r = split_object(path);
    const ObjectKind k = kind_of(r);
    if (k == ObjectKind::kNone) {
      if (st.quiet) continue;
      throw Abandon(std::string("no ") + noun + " " + path);
    }
    if (k != wanted) throw Abandon(path + " is not " + kind_name(wanted));
    if (!igor_model::kill_object(r.full)) throw Abandon("cannot kill " + path);
  }
}

void HostSession::dump(DataFolderHandle folder, int depth, std::string& out) {
  const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
  const std::string base = igor_model::full_path(folder) + ":";
  for (const igor_model::Entry& e : igor_model::list(folder)) {
    const std::string path = base + e.name;
    out += indent + e.name;
    switch (e.kind) {
      case igor_model::Kind::kFolder:
        out += ":\n";
        dump(igor_model::folder(path), depth + 1, out);
        continue;
      case igor_model::Kind::kNumVar: {
        const igor_model::NumVar v = *igor_model::num_var(path);
        out += " = " + (v.complex ? format_complex({v.re, v.im}) : format_number(v.re));
        break;
      }
      case igor_model::Kind::kStrVar:
        out += " = " + *igor_model::str_var(path);
        break;
      case igor_model::Kind::kWave: {
        waveHndl w = igor_model::wave(path);
        std::string dims;
        for (CountInt d : igor_model::dims(w)) dims += (dims.empty() ? "" : "x") + std::to_string(d);
        out += " (type " + std::to_string(WaveType(w)) + ", dims " + dims + ")";
        if (WavePoints(w) <= 16) out += " = " + format_wave(w);
        break;
      }
    }
    out += '\n';
  }
}

void HostSession::idle_for(double milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double, std::milli>(milliseconds));
  const Clock::duration period = std::chrono::milliseconds(10);
  for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
    if (started_) igor_model::send_message(xop::message::kIdle);
    std::this_thread::sleep_for(std::min(period, end - Clock::now()));
  }
}

void HostSession::message(const Statement& st) {
  if (!started_) throw Abandon("no module is loaded");
  const XOPIORecParam item0 = st.message_items.size() > 0 ? st.message_items[0] : 0;
  const XOPIORecParam item1 = st.message_items.size() > 1 ? st.message_items[1] : 0;
  const XOPIORecResult r = igor_model::send_message(static_cast<int>(st.message), item0, item1);
  if (st.message == 15) {
    out_ << (r == 0 ? "null" : "function") << '\n';
  } else {
    out_ << format_number(static_cast<double>(r)) << '\n';
  }
}

std::string HostSession::print_item(const Item& item) {
  if (item.kind == Item::Kind::kPath && item.indices.empty()) {
    const ObjectRef r = split_object(item.text);
    if (kind_of(r) == ObjectKind::kWave) return format_wave(igor_model::wave(r.full));
  }
  const Value v = evaluate(item);
  switch (v.kind) {
    case Value::Kind::kNumber: return v.exact.empty() ? format_number(v.number.real()) : v.exact;
    case Value::Kind::kComplex: return format_complex(v.number);
    case Value::Kind::kString: return v.text;
    case Value::Kind::kNullString: return "(null)";
  }
  return std::string();
}

HostSession::Value HostSession::evaluate(const Item& item) {
  switch (item.kind) {
    case Item::Kind::kNumber:
      return Value::of(item.number);
    case Item::Kind::kString:
      return Value::of(item.text);
    case Item::Kind::kCall:
      return call(item);
    case Item::Kind::kPath:
      break;
  }
  const ObjectRef r = split_object(item.text);
  const ObjectKind k = kind_of(r);
  if (k == ObjectKind::kNone) throw Abandon("no object " + item.text);
  if (k != ObjectKind::kWave) {
    if (!item.indices.empty()) throw Abandon(item.text + " is not a wave");
    if (k == ObjectKind::kStrVar) return Value::of(*igor_model::str_var(r.full));
    const igor_model::NumVar v = *igor_model::num_var(r.full);
    if (v.complex) return Value::of(std::complex<double>(v.re, v.im));
    return Value::of(v.re);
  }
  if (item.indices.empty()) throw Abandon(item.text + " is a wave, not a value");
  // One point: indices past the rank must be 0, as for a size of 1.
  waveHndl w = igor_model::wave(r.full);
  const std::vector<CountInt> dims = igor_model::dims(w);
  std::size_t flat = 0, stride = 1;
  IndexInt indices[MAX_DIMENSIONS] = {};
  for (std::size_t d = 0; d < item.indices.size(); ++d) {
    const CountInt size = d < dims.size() ? dims[d] : 1;
    if (item.indices[d] >= size) {
      throw Abandon("index out of range: " + join_path_point(item.text, item.indices));
    }
    indices[d] = item.indices[d];
    flat += static_cast<std::size_t>(item.indices[d]) * stride;
    stride *= static_cast<std::size_t>(size);
  }
  for (std::size_t d = item.indices.size(); d < dims.size(); ++d) {
    if (dims[d] == 0) throw Abandon("index out of range: " + join_path_point(item.text, item.indices));
  }
  const int type = WaveType(w);
  if (type == TEXT_WAVE_TYPE) {
    TextHandle h;
    if (!h.get()) throw Abandon("out of memory");
    std::string text;
    if (XDK_Utils::get_text_point(w, indices, h.get(), text) != 0) {
      throw Abandon("cannot read " + join_path_point(item.text, item.indices));
    }
    return Value::of(text);
  }
  const void* data = igor_model::data(w);
  if (type & NT_CMPLX) {
    const int real_type = type & ~NT_CMPLX;
    return Value::of(std::complex<double>(numeric_element(data, real_type, 2 * flat),
                                          numeric_element(data, real_type, 2 * flat + 1)));
  }
  Value v = Value::of(numeric_element(data, type, flat));
  if (type == NT_I64 || type == (NT_I64 | NT_UNSIGNED)) v.exact = format_integer_point(w, flat);
  return v;
}

HostSession::Value HostSession::call(const Item& item) {
  return item.function >= 0 ? call_external(item) : call_builtin(item);
}

HostSession::Value HostSession::call_builtin(const Item& item) {
  auto wave_arg = [&](const Item& a) {
    const ObjectRef r = split_object(a.text);
    const ObjectKind k = kind_of(r);
    if (k == ObjectKind::kNone) throw Abandon("no wave " + a.text);
    if (k != ObjectKind::kWave) throw Abandon(a.text + " is not a wave");
    return igor_model::wave(r.full);
  };
  auto real_arg = [&](const Item& a, std::size_t i) {
    const Value v = evaluate(a);
    if (v.kind != Value::Kind::kNumber) {
      throw Abandon("argument " + std::to_string(i + 1) + " of " + item.text + " must be a number");
    }
    return v.number.real();
  };
  auto string_arg = [&](const Item& a) {
    const Value v = evaluate(a);
    if (v.kind != Value::Kind::kString) {
      throw Abandon("argument 1 of " + item.text + " must be a string");
    }
    return v.text;
  };
  switch (item.builtin) {
    case Builtin::kWaveType:
      return Value::of(static_cast<double>(WaveType(wave_arg(item.args[0]))));
    case Builtin::kNumpnts:
      return Value::of(static_cast<double>(WavePoints(wave_arg(item.args[0]))));
    case Builtin::kWaveDims:
    case Builtin::kDimSize: {
      waveHndl w = wave_arg(item.args[0]);
      int rank = 0;
      CountInt sizes[MAX_DIMENSIONS + 1] = {};
      MDGetWaveDimensions(w, &rank, sizes);
      if (item.builtin == Builtin::kWaveDims) return Value::of(static_cast<double>(rank));
      const double d = std::trunc(real_arg(item.args[1], 1));
      if (!(d >= 0 && d < MAX_WAVE_DIMS)) return Value::of(0.0);
      return Value::of(static_cast<double>(sizes[static_cast<int>(d)]));
    }
    case Builtin::kExists: {
      switch (kind_of(split_object(string_arg(item.args[0])))) {
        case ObjectKind::kWave: return Value::of(1.0);
        case ObjectKind::kNumVar:
        case ObjectKind::kStrVar: return Value::of(2.0);
        case ObjectKind::kNone: return Value::of(0.0);
      }
      return Value::of(0.0);
    }
    case Builtin::kDataFolderExists:
      return Value::of(find_folder(string_arg(item.args[0])) ? 1.0 : 0.0);
    case Builtin::kCmplx:
      return Value::of(std::complex<double>(real_arg(item.args[0], 0), real_arg(item.args[1], 1)));
    case Builtin::kNote:
      return Value::of(igor_model::note(wave_arg(item.args[0])));
    case Builtin::kWaveUnits: {
      waveHndl w = wave_arg(item.args[0]);
      const double d = std::trunc(real_arg(item.args[1], 1));
      if (!(d >= -1 && d < MAX_WAVE_DIMS)) return Value::of(std::string());
      char units[MAX_UNIT_CHARS + 1] = {};
      if (MDGetWaveUnits(w, static_cast<int>(d), units) != 0) {
        throw Abandon("cannot read the units of " + item.args[0].text);
      }
      return Value::of(std::string(units));
    }
    case Builtin::kNone:
      break;
  }
  return Value::of(std::nan(""));
}

HostSession::Value HostSession::call_external(const Item& item) {
  const std::size_t index = static_cast<std::size_t>(item.function);
  const xop::XopFunction& f = xop::xopf_table()[index];
  if (!addresses_[index]) throw Abandon(std::string(f.name) + " is not available");

  // Arguments are evaluated before any handle is made, so that a failing
  // argument leaves no handle behind.
  std::vector<Value> values;
  std::vector<waveHndl> waves(f.params.size(), nullptr);
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    const Item& a = item.args[i];
    const std::string which = "argument " + std::to_string(i + 1) + " of " + f.name;
    if (f.params[i] == xop::kTypeWave) {
      // A path that names no wave is passed as a null wave.
      const ObjectRef r = split_object(a.text);
      if (kind_of(r) == ObjectKind::kWave) waves[i] = igor_model::wave(r.full);
      values.push_back(Value::of(0.0));
      continue;
    }
    Value v = evaluate(a);
    const bool is_string = v.kind == Value::Kind::kString || v.kind == Value::Kind::kNullString;
    if (f.params[i] == xop::kTypeString && !is_string) throw Abandon(which + " must be a string");
    if (f.params[i] == xop::kTypeDouble && v.kind != Value::Kind::kNumber) {
      throw Abandon(which + " must be a number");
    }
    values.push_back(std::move(v));
  }

  std::vector<Handle> handles;
  std::vector<Handle> made;
  std::vector<double> doubles;
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    if (f.params[i] == xop::kTypeWave) {
      handles.push_back(reinterpret_cast<Handle>(waves[i]));
    } else if (f.params[i] == xop::kTypeDouble) {
      doubles.push_back(values[i].number.real());
    } else {
      Handle h = nullptr;
      if (values[i].kind == Value::Kind::kString) {
        h = NewHandle(static_cast<BCInt>(values[i].text.size()));
        if (!h) {
          for (Handle m : made) DisposeHandle(m);
          throw Abandon("out of memory");
        }
        if (!values[i].text.empty()) std::memcpy(*h, values[i].text.data(), values[i].text.size());
        made.push_back(h);
      }
      handles.push_back(h);
    }
  }
  std::vector<char> block = xop::make_block(f, handles, doubles);
  const xop::BlockLayout layout = xop::block_layout(f);

  // From here on the string handles belong to the function.
  const int code = addresses_[index](block.data());

  Value result;
  if (f.return_type == xop::kTypeString) {
    Handle h = xop::read_handle(block.data(), layout.result_offset);
    if (h) {
      result = Value::of(handle_text(h));
      DisposeHandle(h);
    } else {
      result.kind = Value::Kind::kNullString;
    }
  } else {
    result = Value::of(xop::read_double(block.data(), layout.result_offset));
  }
  if (code != 0) {
    std::string message = std::string(f.name) + " returned " + std::to_string(code);
    if (const char* text = xop::module_error_text(code)) message += std::string(" (") + text + ")";
    throw Abandon(message);
  }
  return result;
}

int run_script(std::istream& in, std::ostream& out, std::ostream& err, igor_model::XOPMain main,
               int igor_version, bool echo) {
  HostSession session(out, err);
  session.set_echo(echo);
  if (!session.start(main, igor_version)) return 3;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (session.run_line(line, number) == HostSession::LineResult::kStopped) break;
  }
  session.finish();
  return session.exit_status();
}

std::string function_list() {
  auto kind = [](int type) {
    switch (type) {
      case xop::kTypeString: return "string";
      case xop::kTypeWave: return "wave";
      default: return "number";
    }
  };
  std::string out;
  for (const xop::XopFunction& f : xop::xopf_table()) {
    out += std::string("  ") + f.name + "(";
    for (std::size_t i = 0; i < f.params.size(); ++i) out += (i > 0 ? ", " : "") + std::string(kind(f.params[i]));
    out += std::string(") -> ") + kind(f.return_type) + "\n";
  }
  return out;
}

}  // namespace velmor_host
