// The exception of the task framework.
//
// Every framework operation that fails throws a tovu::Exception by value;
// callers catch it by reference. It carries an ordered list of error records
// from the innermost cause (index 0) to the outermost context (last). An
// operation that catches one from an inner step and wants to add context
// appends its own record with add_error() and throws a copy; a failure of
// any other kind becomes a new exception holding one record.
//
// The thread layer (tovu::Thread) reports system failures with an exception
// whose list is empty.

#ifndef VELMOR_TOVU_EXCEPTION_H_
#define VELMOR_TOVU_EXCEPTION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tovu/error.h"

namespace tovu {

class Exception {
 public:
  // An exception with no record.
  Exception();
  // An exception holding the one record (reason, desc, origin, code,
  // severity).
  Exception(const char* reason, const char* desc, const char* origin, int32_t code = -1,
            int32_t severity = 1);
  Exception(const std::string& reason, const std::string& desc, const std::string& origin,
            int32_t code = -1, int32_t severity = 1);
  // Copies every record, in order.
  Exception(const Exception& other);
  // Unless `other` is this object, replaces the list by copies of other's
  // records in other's order.
  Exception& operator=(const Exception& other);
  virtual ~Exception();

  // Writes the exception to standard output, one flushed line at a time:
  //   -- tovu::Exception ---------------------------
  //   \tErr[i]:reason...<reason>
  //   \tErr[i]:desc.....<desc>
  //   \tErr[i]:origin...<origin>
  //   \tErr[i]:code.....<code>
  //   ----------------------------------------------
  // with the four record lines repeated for each record i = 0, 1, ...
  // A debugging aid.
  virtual void dump() const;

  // Each appends one record at the end of the list.
  void add_error(const char* reason, const char* desc, const char* origin, int32_t code = -1,
                 int32_t severity = 1);
  void add_error(const std::string& reason, const std::string& desc, const std::string& origin,
                 int32_t code = -1, int32_t severity = 1);
  void add_error(const Error& error);

  // The records, innermost cause first.
  const std::vector<Error>& errors() const { return errors_; }

 private:
  std::vector<Error> errors_;
};

}  // namespace tovu

#endif  // VELMOR_TOVU_EXCEPTION_H_
