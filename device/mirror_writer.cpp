#include "device/mirror_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "xop/xdk_utils.h"

MirrorWriter::~MirrorWriter() {
  if (saved_) SetCurrentDataFolder(saved_folder_);
  if (text_) DisposeHandle(text_);
}

DataFolderHandle MirrorWriter::folder_at(const std::string& path) {
  DataFolderHandle folder = nullptr;
  if (GetNamedDataFolder(nullptr, path.c_str(), &folder) == 0 && folder) return folder;
  folder = XDK_Utils::instance()->create_datafolder(path);
  if (folder) made_.insert(folder);
  return folder;
}

DataFolderHandle MirrorWriter::child(DataFolderHandle parent, const std::string& name) {
  DataFolderHandle folder = nullptr;
  // A folder made by this writer has only the children it made since.
  if (made_.count(parent) == 0) {
    const std::string relative = ":" + name;
    if (GetNamedDataFolder(parent, relative.c_str(), &folder) == 0 && folder) return folder;
  }
  if (NewDataFolder(parent, name.c_str(), &folder) == 0 && folder) {
    made_.insert(folder);
    return folder;
  }
  // In a folder made here only a name met twice in one update (Igor's
  // names ignore case) can be there already.
  if (made_.count(parent) != 0) {
    const std::string relative = ":" + name;
    if (GetNamedDataFolder(parent, relative.c_str(), &folder) == 0 && folder) return folder;
  }
  return nullptr;
}

bool MirrorWriter::make_current(DataFolderHandle folder) {
  if (!saved_) {
    if (GetCurrentDataFolder(&saved_folder_) != 0) return false;
    saved_ = true;
    current_ = saved_folder_;
  }
  if (current_ == folder) return true;
  if (SetCurrentDataFolder(folder) != 0) return false;
  current_ = folder;
  return true;
}

Handle MirrorWriter::text_handle(std::string_view text) {
  const BCInt size = static_cast<BCInt>(text.size());
  if (!text_) {
    text_ = NewHandle(size);
    if (!text_) return nullptr;
    text_size_ = size;
  } else if (text_size_ != size) {
    SetHandleSize(text_, size);
    if (MemError() != 0) {
      // The handle's size is not known any more: start again with a new one.
      DisposeHandle(text_);
      text_ = nullptr;
      return nullptr;
    }
    text_size_ = size;
  }
  if (size > 0) std::memcpy(*text_, text.data(), text.size());
  return text_;
}

bool MirrorWriter::set_str(DataFolderHandle folder, const char* name, const std::string& value) {
  if (made_.count(folder) == 0) {
    int type = 0;
    DataObjectValue object;
    std::memset(&object, 0, sizeof object);
    if (GetDataFolderObject(folder, name, &type, &object) == 0) {
      if (type == STR_OBJECT && object.strH) {
        const BCInt size = GetHandleSize(object.strH);
        if (size == static_cast<BCInt>(value.size()) &&
            (size == 0 || std::memcmp(*object.strH, value.data(), value.size()) == 0)) {
          return true;
        }
      }
      // Another value, or an object of another kind (which Igor refuses).
      Handle h = text_handle(value);
      if (!h) return false;
      std::memset(&object, 0, sizeof object);
      object.strH = h;
      return SetDataFolderObject(folder, name, STR_OBJECT, &object) == 0;
    }
  }
  return make_current(folder) && SetIgorStringVar(name, value.c_str(), 1) == 0;
}

bool MirrorWriter::set_int(DataFolderHandle folder, const char* name, std::int64_t value) {
  const double real = static_cast<double>(value);
  if (made_.count(folder) == 0) {
    int type = 0;
    DataObjectValue object;
    std::memset(&object, 0, sizeof object);
    if (GetDataFolderObject(folder, name, &type, &object) == 0) {
      if (type == VAR_OBJECT && (object.nv.numType & NT_CMPLX) == 0 &&
          object.nv.realValue == real) {
        return true;
      }
      std::memset(&object, 0, sizeof object);
      object.nv.numType = NT_I32;
      object.nv.realValue = real;
      object.nv.imagValue = 0;
      return SetDataFolderObject(folder, name, VAR_OBJECT, &object) == 0;
    }
  }
  if (!make_current(folder)) return false;
  // SetIgorIntVar takes a signed 32-bit value; anything else is created as a
  // floating variable, which holds every 32-bit value exactly.
  if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()) {
    return SetIgorIntVar(name, static_cast<int>(value), 1) == 0;
  }
  return SetIgorFloatingVar(name, &real, 1) == 0;
}

void MirrorWriter::Digest::add(std::string_view text) {
  // The length first, so that the cells' boundaries count.
  std::uint64_t size = text.size();
  for (int i = 0; i < 8; ++i, size >>= 8) {
    value_ = (value_ ^ (size & 0xFF)) * 1099511628211ull;
  }
  for (unsigned char c : text) value_ = (value_ ^ c) * 1099511628211ull;
}

std::string MirrorWriter::stamp_text() const {
  // The handle too: a wave killed and made again under the same name may
  // count its changes from the same start.
  char text[80];
  std::snprintf(text, sizeof text, "%016llx %llx %d", static_cast<unsigned long long>(digest_),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(wave_)),
                WaveModCount(wave_));
  return text;
}

void MirrorWriter::begin_cells(DataFolderHandle folder, const std::string& wave_name,
                               waveHndl wave, bool made, const Digest& digest) {
  wave_folder_ = folder;
  wave_ = wave;
  wave_made_ = made;
  digest_ = digest.value();
  cells_failed_ = false;
  cells_changed_ = false;
  cells_known_ = false;
  cells_.clear();
  static const std::string kSuffix = "_stamp";
  stamp_name_ = wave_name.size() + kSuffix.size() <= MAX_OBJ_NAME ? wave_name + kSuffix : "";
  if (made || stamp_name_.empty()) return;
  std::string stamp;
  if (XDK_Utils::instance()->get_str_global(folder, stamp_name_, stamp) == 0) {
    cells_known_ = stamp == stamp_text();
  }
}

void MirrorWriter::cell(int row, int column, std::string_view text) {
  if (cells_known_) return;
  if (wave_made_) {
    // A wave just made holds empty cells only; the others are written by
    // flush_cells, shortest first.
    if (!text.empty()) cells_.push_back(Cell{row, column, std::string(text)});
    return;
  }
  // An existing wave: each cell is read and written at once when it differs.
  if (!cells_failed_ && cell_differs(row, column, text)) write_cell(row, column, text);
}

bool MirrorWriter::cell_differs(int row, int column, std::string_view text) {
  if (!text_) {
    text_ = NewHandle(0);
    if (!text_) return true;
    text_size_ = 0;
  }
  IndexInt indices[MAX_DIMENSIONS] = {};
  indices[0] = row;
  indices[1] = column;
  // The read sizes the handle to the cell's text.
  if (MDGetTextWavePointValue(wave_, indices, text_) != 0) return true;
  text_size_ = GetHandleSize(text_);
  return text_size_ != static_cast<BCInt>(text.size()) ||
         (text_size_ > 0 && std::memcmp(*text_, text.data(), text.size()) != 0);
}

void MirrorWriter::write_cell(int row, int column, std::string_view text) {
  Handle h = text_handle(text);
  if (!h) {
    cells_failed_ = true;
    return;
  }
  IndexInt indices[MAX_DIMENSIONS] = {};
  indices[0] = row;
  indices[1] = column;
  cells_changed_ = true;
  // A cell Igor refused leaves the wave short of the device's list: the
  // update fails and leaves no stamp, so the next one writes it again.
  if (MDSetTextWavePointValue(wave_, indices, h) != 0) cells_failed_ = true;
}

bool MirrorWriter::end_cells(bool complete) {
  std::stable_sort(cells_.begin(), cells_.end(), [](const Cell& a, const Cell& b) {
    return a.text.size() < b.text.size();
  });
  for (const Cell& c : cells_) {
    if (cells_failed_) break;
    write_cell(c.row, c.column, c.text);
  }
  cells_.clear();
  if (cells_changed_) WaveHandleModified(wave_);
  const bool ok = !cells_failed_;
  // A stamp that cannot be written only costs the next update its reads:
  // the one there names an earlier count of the wave, or other cells.
  if (ok && complete && !cells_known_ && !stamp_name_.empty()) {
    set_str(wave_folder_, stamp_name_.c_str(), stamp_text());
  }
  cells_changed_ = false;
  cells_failed_ = false;
  cells_known_ = false;
  return ok;
}
