// One error record of a tovu::Exception.
//
// A record names what failed (reason, a short upper-case key such as
// "TIMEOUT_EXPIRED"), says so in one line (desc), and tells where
// (origin, written "Class::operation"). Every record the framework makes has
// code -1 and severity 1; no other severity has a meaning here.

#ifndef VELMOR_TOVU_ERROR_H_
#define VELMOR_TOVU_ERROR_H_

#include <cstdint>
#include <string>

namespace tovu {

class Error {
 public:
  // reason "unknown", desc "unknown error", origin "unknown", code -1,
  // severity 1.
  Error();
  // A null text leaves the field's default in place.
  Error(const char* reason, const char* desc, const char* origin, int32_t code = -1,
        int32_t severity = 1);
  Error(const std::string& reason, const std::string& desc, const std::string& origin,
        int32_t code = -1, int32_t severity = 1);
  Error(const Error& other);
  // Copies all five fields; assigning a record to itself changes nothing.
  Error& operator=(const Error& other);
  virtual ~Error();

  std::string reason;
  std::string desc;
  std::string origin;
  int32_t code;
  int32_t severity;
};

}  // namespace tovu

#endif  // VELMOR_TOVU_ERROR_H_
