// GroupColumn: one value per device of a group, in the group's order, on
// its way into one Igor wave of one point per device. The wave's number type
// follows the TANGO type of the values (TypeMap); a device that gave no value
// keeps its point's placeholder: NaN for floating types, 0 for integers, the
// empty text.
#ifndef VELMOR_GROUP_GROUP_COLUMN_H_
#define VELMOR_GROUP_GROUP_COLUMN_H_

#include <cstddef>
#include <string>
#include <vector>

#include "host/igor_host.h"

class GroupColumn {
 public:
  // The Igor number type that carries a scalar of the TANGO type code in a
  // group's column at the host version handed to the module: the attribute
  // carrier of the type, 32-bit integers for DEV_STATE, text for
  // DEV_STRING; TypeMap::kNone for every type that is no scalar or has no
  // carrier on this host.
  static int number_type_of(int tango_type);

  // n points of number_type (a real numeric type or TEXT_WAVE_TYPE), each
  // the placeholder.
  GroupColumn(int number_type, std::size_t n);

  int number_type() const { return type_; }
  std::size_t size() const { return n_; }

  // Point i becomes value, converted to the column's element type (text
  // columns take only std::string, numeric columns only numbers).
  template <typename T>
  void set(std::size_t i, const T& value);
  void set(std::size_t i, const std::string& text);

  // The column into the wave `name` of folder, made or changed to n points of
  // the column's type. 0, or -1 when Igor refuses the wave (nothing is
  // recorded).
  int write(DataFolderHandle folder, const std::string& name) const;

 private:
  void set_double(std::size_t i, double value);
  template <typename T>
  void store(std::size_t i, T value);

  int type_;
  std::size_t n_;
  std::size_t element_ = 0;
  std::vector<unsigned char> bytes_;  // numeric columns: n elements, host order
  std::vector<std::string> texts_;    // text columns
};

#include "group/group_column_inl.h"

#endif  // VELMOR_GROUP_GROUP_COLUMN_H_
