#include "access/folder_writer.h"

#include <cctype>

#include "xop/xdk_utils.h"

namespace velmor_access {

namespace {

// A path starting with "root" (the folder itself or below it) or with ":"
// is taken as it is; anything else is relative to the current folder.
std::string folder_path(const std::string& path) {
  if (!path.empty() && path[0] == ':') return path;
  if (path.size() >= 4) {
    std::string head = path.substr(0, 4);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == "root" && (path.size() == 4 || path[4] == ':')) return path;
  }
  return ":" + path;
}

bool fill_text_wave(DataFolderHandle folder, const std::string& name,
                    const std::vector<std::string>& values) {
  XDK_Utils* utils = XDK_Utils::instance();
  waveHndl w = nullptr;
  CountInt sizes[MAX_DIMENSIONS + 1] = {};
  sizes[0] = static_cast<CountInt>(values.size());
  if (utils->make_wave(w, folder, name, TEXT_WAVE_TYPE, kMatchBoth, sizes) != 0) return false;
  bool written = true;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (XDK_Utils::set_text_point(w, static_cast<IndexInt>(i), 0, values[i]) != 0) written = false;
  }
  WaveHandleModified(w);
  return written;
}

}  // namespace

FolderWriter::FolderWriter(const std::string& path) {
  if (path.empty()) return;
  folder_ = XDK_Utils::instance()->create_datafolder(folder_path(path));
}

FolderWriter::~FolderWriter() {
  if (entered_) SetCurrentDataFolder(saved_);
}

bool FolderWriter::enter() {
  if (entered_) return true;
  if (GetCurrentDataFolder(&saved_) != 0 || SetCurrentDataFolder(folder_) != 0) return false;
  entered_ = true;
  return true;
}

void FolderWriter::text(const char* name, const std::string& value) {
  if (!ok()) return;
  if (!enter() || SetIgorStringVar(name, value.c_str(), 1) != 0) failed_ = name;
}

void FolderWriter::number(const char* name, std::int64_t value) {
  if (!ok()) return;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    if (XDK_Utils::instance()->set_int_global(folder_, name, value) != 0) failed_ = name;
    return;
  }
  if (!enter() || SetIgorIntVar(name, static_cast<int>(value), 1) != 0) failed_ = name;
}

void FolderWriter::texts(const char* name, const std::vector<std::string>& values) {
  if (!ok()) return;
  if (!fill_text_wave(folder_, name, values)) failed_ = name;
}

int write_text_wave(const std::string& dest, const std::vector<std::string>& values,
                    const char* origin) {
  XDK_Utils* utils = XDK_Utils::instance();
  DataFolderHandle folder = nullptr;
  std::string name;
  if (utils->get_obj_df(dest, folder, name, true) != 0) {
    return utils->fail("XOP internal error", "XDK_Utils::get_obj_df failed", origin);
  }
  if (!fill_text_wave(folder, name, values)) {
    return utils->fail("invalid argout specified",
                       "failed to make or change wave " + dest + " (object name conflict)", origin);
  }
  return 0;
}

}  // namespace velmor_access
