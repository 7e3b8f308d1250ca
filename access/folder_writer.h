// FolderWriter: writes a set of named values (string and numeric variables,
// text waves) into one Igor data folder, made with its missing parents; and
// write_text_wave, a list of texts into the text wave an object path names.
// Internal to access/. Main thread only.
#ifndef VELMOR_ACCESS_FOLDER_WRITER_H_
#define VELMOR_ACCESS_FOLDER_WRITER_H_

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host/igor_host.h"

namespace velmor_access {

class FolderWriter {
 public:
  // The folder path: absolute ("root:a:b") or, like a bare name ("a"),
  // relative to the current data folder (":a"). ok() is false when the
  // folder cannot be had.
  explicit FolderWriter(const std::string& path);
  // Makes the data folder that was current before the first variable was
  // written current again.
  ~FolderWriter();
  FolderWriter(const FolderWriter&) = delete;
  FolderWriter& operator=(const FolderWriter&) = delete;

  // Each sets the object named in the folder, creating it when missing (a
  // name held by an object of another kind is a failure); after the first failure nothing more is written and ok() is
  // false, failed_object() naming what was refused. Variables are written
  // with the folder made current (one host call each, created or not).
  void text(const char* name, const std::string& value);
  void number(const char* name, std::int64_t value);
  // A one-dimensional text wave of one point per text.
  void texts(const char* name, const std::vector<std::string>& values);

  bool ok() const { return failed_.empty() && folder_ != nullptr; }
  const std::string& failed_object() const { return failed_; }

 private:
  // Makes folder_ current, the caller's folder saved; false when refused.
  bool enter();

  DataFolderHandle folder_ = nullptr;
  DataFolderHandle saved_ = nullptr;
  bool entered_ = false;
  std::string failed_;
};

// Writes values into the text wave the object path dest names (missing
// folders made), one point per value, the wave made or reshaped. 0, or -1
// with the error stack set (origin as given).
int write_text_wave(const std::string& dest, const std::vector<std::string>& values,
                    const char* origin);

}  // namespace velmor_access

#endif  // VELMOR_ACCESS_FOLDER_WRITER_H_
