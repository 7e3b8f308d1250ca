#include "tovu/error.h"

namespace tovu {

namespace {

const char kDefaultReason[] = "unknown";
const char kDefaultDesc[] = "unknown error";
const char kDefaultOrigin[] = "unknown";

const char* or_default(const char* text, const char* fallback) {
  return text != nullptr ? text : fallback;
}

}  // namespace

Error::Error()
    : reason(kDefaultReason), desc(kDefaultDesc), origin(kDefaultOrigin), code(-1), severity(1) {}

Error::Error(const char* reason_text, const char* desc_text, const char* origin_text,
             int32_t code_value, int32_t severity_value)
    : reason(or_default(reason_text, kDefaultReason)),
      desc(or_default(desc_text, kDefaultDesc)),
      origin(or_default(origin_text, kDefaultOrigin)),
      code(code_value),
      severity(severity_value) {}

Error::Error(const std::string& reason_text, const std::string& desc_text,
             const std::string& origin_text, int32_t code_value, int32_t severity_value)
    : reason(reason_text),
      desc(desc_text),
      origin(origin_text),
      code(code_value),
      severity(severity_value) {}

Error::Error(const Error& other) = default;

Error& Error::operator=(const Error& other) {
  if (this != &other) {
    reason = other.reason;
    desc = other.desc;
    origin = other.origin;
    code = other.code;
    severity = other.severity;
  }
  return *this;
}

Error::~Error() = default;

}  // namespace tovu
