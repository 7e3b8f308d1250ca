// The statements velmor-host understands, and their parser. A statement is
// parsed completely before anything runs, so that a line with a syntax error
// or an unknown name runs none of its statements.
#ifndef VELMOR_TOOLS_VELMOR_HOST_SCRIPT_PARSER_H_
#define VELMOR_TOOLS_VELMOR_HOST_SCRIPT_PARSER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "host/igor_host.h"
#include "xop/xop_resources.h"

namespace velmor_host {

// The Igor functions the host answers itself.
enum class Builtin {
  kNone,
  kWaveType,
  kWaveDims,
  kDimSize,
  kNumpnts,
  kExists,
  kDataFolderExists,
  kCmplx,
  kNote,
  kWaveUnits,
};

// An expression: a literal, an object path or a call.
struct Item {
  enum class Kind { kNumber, kString, kPath, kCall };
  Kind kind = Kind::kNumber;
  double number = 0;               // kNumber
  std::string text;                // kString: its bytes; kPath: the path; kCall: the name
  std::vector<CountInt> indices;   // kPath: point indices (empty: the whole object)
  int function = -1;               // kCall: XOPF index of an external function, else -1
  Builtin builtin = Builtin::kNone;  // kCall of an Igor function
  std::vector<Item> args;          // kCall
};

struct Statement {
  enum class Kind {
    kCall,
    kPrint,
    kMake,
    kVariable,
    kString,
    kNewDataFolder,
    kSetDataFolder,
    kKillDataFolder,
    kKillWaves,
    kKillVariables,
    kKillStrings,
    kDump,
    kIdle,
    kSleep,
    kMessage,
    kNote,            // Note[/K] WAVE[, TEXT]
    kSave,            // Save/C[/O] WAVE as FILE
    kSaveData,        // SaveData[/O][/R][/L=n][/T[=NAME]] FILE
    kSaveExperiment,  // SaveExperiment as FILE
    kLoadData,        // LoadData[/O][/R] FILE
    kLoadWave,        // LoadWave[/O] FILE
  };
  Kind kind = Kind::kCall;
  // kCall: the call; kPrint: the items; kVariable, kString: the value, or
  // none when no value is given; the file statements: the file's path (a
  // string item); kNote: the text, or none.
  std::vector<Item> items;
  // The object or folder paths the statement acts on (kDump: none or one).
  std::vector<std::string> paths;

  bool overwrite = false;    // Make/O, NewDataFolder/O
  bool set_current = false;  // NewDataFolder/S
  bool complex = false;      // Variable/C
  bool quiet = false;        // /Z of the Kill statements: a missing object is no error
  bool recursive = false;    // /R of SaveData and LoadData: sub-folders too
  bool kill = false;         // Note/K: the note is emptied first
  int objects = 7;           // SaveData/L: 1 waves, 2 numeric variables, 4 strings
  bool top_folder = false;   // SaveData/T: inside a top folder
  std::string top_name;      // its name (empty: the current folder's)

  // Make: the type code, the sizes (trailing zero sizes dropped) and the
  // values, column-major (re, im pairs for a complex wave).
  int wave_type = NT_FP32;
  std::vector<CountInt> dims;
  bool has_values = false;
  std::vector<double> numbers;
  std::vector<std::string> texts;
  // Make of a 64-bit integer wave: the values exactly as the wave's
  // elements (two's complement for NT_I64), instead of numbers.
  std::vector<std::uint64_t> integers;

  double milliseconds = 0;                // kIdle, kSleep
  long long message = 0;                  // kMessage
  std::vector<long long> message_items;   // kMessage: 0 to 2 items
};

class ScriptParser {
 public:
  // functions: the external functions the module registered, in XOPF order.
  explicit ScriptParser(const std::vector<xop::XopFunction>& functions);

  // The host version the statements are meant for (620 until set): from 700
  // on Make takes /L (64-bit integers), as Igor 7 does; below it /L is an
  // unknown flag, as in Igor 6.
  void set_igor_version(int igor_version) { igor_version_ = igor_version; }

  // Parses one statement (as split_statements gives it). Throws ScriptError
  // with the text to report: "syntax error: ..." or "unknown name NAME".
  Statement parse(const std::string& statement) const;

 private:
  const std::vector<xop::XopFunction>& functions_;
  int igor_version_ = 620;
};

}  // namespace velmor_host

#endif  // VELMOR_TOOLS_VELMOR_HOST_SCRIPT_PARSER_H_
