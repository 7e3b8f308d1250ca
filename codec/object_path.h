// ObjectPath: the object path (the text) that names the Igor object (or, for the two pair
// types, the two objects) supplying or receiving a value.
//
//   single:  [folder path ":"] name     split at the last ":"
//   pair:    single "#" single          split at the first "#": the numeric
//                                        wave before it, the text wave after
//
// Without ":" the object lives in Igor's current data folder. A folder path
// that names no folder falls back to the current data folder unless the
// caller asks for missing folders to be created (values written into Igor).
#ifndef VELMOR_CODEC_OBJECT_PATH_H_
#define VELMOR_CODEC_OBJECT_PATH_H_

#include <string>

#include "host/igor_host.h"

class ObjectPath {
 public:
  explicit ObjectPath(const std::string& text) : text_(text) {}

  const std::string& text() const { return text_; }

  // The part after the last ":" (the whole text when there is none).
  std::string object_name() const { return object_name_of(text_); }
  static std::string object_name_of(const std::string& text);

  // Splits a pair at its first "#". False (halves untouched) when the text
  // holds no "#".
  bool split_pair(std::string& numeric, std::string& text) const;

  // The folder and object name the text names (XDK_Utils::get_obj_df);
  // create asks for a missing folder path to be made. 0, or -1 when not
  // even the current data folder can be had.
  int resolve(bool create, DataFolderHandle& folder, std::string& name) const {
    return resolve(text_, create, folder, name);
  }
  static int resolve(const std::string& text, bool create, DataFolderHandle& folder,
                     std::string& name);

 private:
  std::string text_;
};

#endif  // VELMOR_CODEC_OBJECT_PATH_H_
