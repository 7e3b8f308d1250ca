// The template part of GroupColumn (group/group_column.h).
#ifndef VELMOR_GROUP_GROUP_COLUMN_INL_H_
#define VELMOR_GROUP_GROUP_COLUMN_INL_H_

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "device/type_map.h"

template <typename T>
void GroupColumn::store(std::size_t i, T value) {
  std::memcpy(bytes_.data() + i * element_, &value, sizeof value);
}

template <typename T>
void GroupColumn::set(std::size_t i, const T& value) {
  static_assert(std::is_arithmetic<T>::value || std::is_enum<T>::value, "a number");
  if (i >= n_ || type_ == TEXT_WAVE_TYPE) return;
  TypeMap::visit_number(type_, [&](auto tag) {
    using E = typename decltype(tag)::type;
    // A 64-bit value goes into a 64-bit column exactly; every other value
    // fits its column's element type by the type map.
    store<E>(i, static_cast<E>(value));
  });
}

#endif  // VELMOR_GROUP_GROUP_COLUMN_INL_H_
