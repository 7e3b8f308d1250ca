/*
 * Cuts object paths into names and pair halves by plain string searches, and leaves finding or
 * creating the folder to XDK_Utils.
 */
#include "codec/object_path.h"

#include "xop/xdk_utils.h"

std::string ObjectPath::object_name_of(const std::string& text) {
  const std::string::size_type colon = text.rfind(':');
  return colon == std::string::npos ? text : text.substr(colon + 1);
}

bool ObjectPath::split_pair(std::string& numeric, std::string& text) const {
  const std::string::size_type hash = text_.find('#');
  if (hash == std::string::npos) return false;
  numeric = text_.substr(0, hash);
  // Later "#" characters stay in this half: "a#b#c" gives "a" and "b#c".
  text = text_.substr(hash + 1);
  return true;
}

int ObjectPath::resolve(const std::string& text, bool create, DataFolderHandle& folder,
                        std::string& name) {
  return XDK_Utils::instance()->get_obj_df(text, folder, name, create);
}
