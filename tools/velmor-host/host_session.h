// HostSession: one run of velmor-host. It loads the module into the
// in-memory Igor as Igor does, learns the external functions from the XOPF
// table and their addresses through host message 15, runs command lines and
// reports on two streams: the output of print, dump and message on out, the
// failures of lines ("line N: ...") on err.
#ifndef VELMOR_TOOLS_VELMOR_HOST_HOST_SESSION_H_
#define VELMOR_TOOLS_VELMOR_HOST_HOST_SESSION_H_

#include <iosfwd>
#include <string>
#include <vector>

#include "host/igor_model.h"
#include "tools/velmor-host/script_parser.h"
#include "xop/xop_main.h"

namespace velmor_host {

class HostSession {
 public:
  enum class LineResult {
    kSkipped,    // blank or comment line: nothing ran, no idle message
    kRan,        // every statement ran
    kAbandoned,  // a statement failed; the rest of the line did not run
    kStopped,    // the line could not be parsed; the session reads no more lines
  };

  HostSession(std::ostream& out, std::ostream& err);
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Calls main with a load record for igor_version, then asks message 15 for
  // the address of every function of the XOPF table. False, after writing
  // "module failed to start: CODE" on err, when the start result is not 0.
  // Without a started module every external function is unavailable and no
  // idle messages are sent.
  bool start(igor_model::XOPMain main, int igor_version);

  // Runs one command line; number is its line number in the script. After
  // a line that ran or was abandoned the module receives one idle message.
  LineResult run_line(const std::string& line, int number);

  // With echo on, run_line first writes every line that is not blank on out,
  // prefixed with "•" as Igor's history shows a command.
  void set_echo(bool echo) { echo_ = echo; }

  // Sends message 12 to a started module (once).
  void finish();

  // 2 after a stopped line, else 1 after an abandoned line, else 0.
  int exit_status() const;

 private:
  struct Value;
  class Abandon;

  void execute(const Statement& st);
  void make(const Statement& st);
  void assign(const Statement& st);
  void new_data_folder(const Statement& st);
  void kill_data_folder(const Statement& st);
  void kill_objects(const Statement& st);
  void dump(DataFolderHandle folder, int depth, std::string& out);
  void idle_for(double milliseconds);
  void message(const Statement& st);
  void files(const Statement& st);  // Note and the statements of Igor files

  Value evaluate(const Item& item);
  Value call(const Item& item);
  Value call_external(const Item& item);
  Value call_builtin(const Item& item);
  std::string print_item(const Item& item);

  std::ostream& out_;
  std::ostream& err_;
  ScriptParser parser_;
  std::vector<XopFunctionEntry> addresses_;  // by XOPF index; null: not available
  bool started_ = false;
  bool finished_ = false;
  bool abandoned_ = false;
  bool stopped_ = false;
  bool echo_ = false;
};

// A whole run: start, every line of in until the end or a stopped line,
// finish. Answers the exit status (3 when the module fails to start).
int run_script(std::istream& in, std::ostream& out, std::ostream& err, igor_model::XOPMain main,
               int igor_version, bool echo = false);

// The external functions of the module's XOPF table as --help lists them,
// one a line: "  tango_open_device(string) -> number".
std::string function_list();

}  // namespace velmor_host

#endif  // VELMOR_TOOLS_VELMOR_HOST_HOST_SESSION_H_
