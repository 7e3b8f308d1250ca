// MirrorWriter: writes the folders, variables and list-wave cells of one
// update of a device's Igor mirror with no more calls into Igor than the
// update needs. In real Igor each host call crosses into the application, and
// an experiment opens many devices, so the writer:
//   - knows which folders it made itself: their children and variables do
//     not exist yet and are created without being looked up first;
//   - looks up a child folder relative to its parent, not from root;
//   - makes a folder current only to create variables in it, and restores
//     the caller's current folder once, when the writer ends;
//   - writes an existing variable or text cell only when its value differs,
//     so that reopening a device whose mirror is intact writes nothing and
//     a hand-edited value is still put right;
//   - keeps one text handle for every cell and string it writes, resized
//     only when the length changes, and disposes of it when the writer ends;
//   - leaves the cells of a list wave unread when the wave is as the writer
//     left it: beside the wave, the string variable wave name + "_stamp"
//     holds a digest of the cells written, the wave's handle and its
//     WaveModCount after the writing. Igor changes the count on every change
//     of the wave, hand edits included, so an equal stamp means equal cells.
//     (Variables have no such count: they are always read.)
//
// One writer serves one update on Igor's main thread; it is not shared.
#ifndef VELMOR_DEVICE_MIRROR_WRITER_H_
#define VELMOR_DEVICE_MIRROR_WRITER_H_

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/igor_host.h"

class MirrorWriter {
 public:
  MirrorWriter() = default;
  // Makes the folder that was current when the writer first switched folders
  // current again, and disposes of the text handle.
  ~MirrorWriter();

  MirrorWriter(const MirrorWriter&) = delete;
  MirrorWriter& operator=(const MirrorWriter&) = delete;

  // The folder of a full path, created with every missing level
  // (XDK_Utils::create_datafolder); null on failure.
  DataFolderHandle folder_at(const std::string& path);
  // The child folder `name` of parent, created when missing; null on
  // failure. REQUIRES: parent came from this writer.
  DataFolderHandle child(DataFolderHandle parent, const std::string& name);

  // Sets the variable `name` in folder to value, creating it when missing
  // and writing it only when it holds something else. False when Igor
  // refuses (for instance when the name belongs to an object of another
  // kind). REQUIRES: folder came from this writer.
  bool set_str(DataFolderHandle folder, const char* name, const std::string& value);
  bool set_int(DataFolderHandle folder, const char* name, std::int64_t value);

  // ---- The cells of one list wave ----
  // The digest of a list wave's cells, fed cell by cell in row order.
  class Digest {
   public:
    void add(std::string_view text);
    std::uint64_t value() const { return value_; }

   private:
    std::uint64_t value_ = 14695981039346656037ull;  // FNV-1a
  };

  // Starts the cells of wave, named wave_name in folder, whose cells are to
  // be those digest was fed. made says whether the wave was just made (its
  // cells are all empty and are not read back). When the wave's stamp shows
  // it holds those cells already, the cells given are not even read.
  // REQUIRES: folder came from this writer.
  void begin_cells(DataFolderHandle folder, const std::string& wave_name, waveHndl wave,
                   bool made, const Digest& digest);
  // Sets one cell. In a wave just made the cell is kept for end_cells; in an
  // existing one it is read, and written at once when it differs.
  void cell(int row, int column, std::string_view text);
  // Writes the cells kept since begin_cells, shortest first so that the text
  // handle changes size as seldom as possible, and marks the wave modified
  // when a cell changed. With complete set (every cell was given) the stamp
  // is brought up to date. False when the text handle could not be had or
  // sized for a cell.
  bool end_cells(bool complete);

 private:
  struct Cell {
    int row;
    int column;
    std::string text;
  };

  // Makes folder current (remembering the caller's current folder the first
  // time). False when Igor refuses.
  bool make_current(DataFolderHandle folder);
  // The text handle holding exactly text's bytes; null when it cannot be
  // made or sized.
  Handle text_handle(std::string_view text);
  bool cell_differs(int row, int column, std::string_view text);
  void write_cell(int row, int column, std::string_view text);

  std::set<DataFolderHandle> made_;  // folders this writer created
  bool saved_ = false;               // saved_folder_ holds the caller's current folder
  DataFolderHandle saved_folder_ = nullptr;
  DataFolderHandle current_ = nullptr;  // current folder while saved_
  Handle text_ = nullptr;               // owned
  BCInt text_size_ = 0;
  std::string stamp_text() const;

  DataFolderHandle wave_folder_ = nullptr;
  std::string stamp_name_;  // empty when the wave's name leaves no room for it
  std::uint64_t digest_ = 0;
  waveHndl wave_ = nullptr;
  bool wave_made_ = false;
  bool cells_known_ = false;  // the stamp shows the wave holds the cells
  bool cells_failed_ = false;   // a cell could not be written since the last flush
  bool cells_changed_ = false;  // a cell was written since the last flush
  std::vector<Cell> cells_;     // kept for flush_cells (a wave just made)
};

#endif  // VELMOR_DEVICE_MIRROR_WRITER_H_
