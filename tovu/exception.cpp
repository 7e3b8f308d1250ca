#include "tovu/exception.h"

#include <iostream>

namespace tovu {

Exception::Exception() = default;

Exception::Exception(const char* reason, const char* desc, const char* origin, int32_t code,
                     int32_t severity) {
  errors_.emplace_back(reason, desc, origin, code, severity);
}

Exception::Exception(const std::string& reason, const std::string& desc,
                     const std::string& origin, int32_t code, int32_t severity) {
  errors_.emplace_back(reason, desc, origin, code, severity);
}

Exception::Exception(const Exception& other) = default;

Exception& Exception::operator=(const Exception& other) {
  if (this != &other) {
    errors_.clear();
    errors_.insert(errors_.end(), other.errors_.begin(), other.errors_.end());
  }
  return *this;
}

Exception::~Exception() = default;

void Exception::dump() const {
  std::cout << "-- tovu::Exception ---------------------------" << std::endl;
  for (size_t i = 0; i < errors_.size(); ++i) {
    const Error& e = errors_[i];
    std::cout << "\tErr[" << i << "]:reason..." << e.reason << std::endl;
    std::cout << "\tErr[" << i << "]:desc....." << e.desc << std::endl;
    std::cout << "\tErr[" << i << "]:origin..." << e.origin << std::endl;
    std::cout << "\tErr[" << i << "]:code....." << e.code << std::endl;
  }
  std::cout << "----------------------------------------------" << std::endl;
}

void Exception::add_error(const char* reason, const char* desc, const char* origin, int32_t code,
                          int32_t severity) {
  errors_.emplace_back(reason, desc, origin, code, severity);
}

void Exception::add_error(const std::string& reason, const std::string& desc,
                          const std::string& origin, int32_t code, int32_t severity) {
  errors_.emplace_back(reason, desc, origin, code, severity);
}

void Exception::add_error(const Error& error) { errors_.push_back(error); }

}  // namespace tovu
