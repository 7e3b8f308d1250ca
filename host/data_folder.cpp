#include "host/data_folder.h"

#include <utility>

namespace igor_model {
namespace detail {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string key(std::string_view name) {
  std::string k(name);
  for (char& c : k) c = lower(c);
  return k;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

DataFolder::DataFolder(std::string name, DataFolder* parent)
    : cell_(reinterpret_cast<DataFolderHandleStruct*>(this)),
      name_(std::move(name)),
      parent_(parent) {}

DataFolder* DataFolder::child(std::string_view name) const {
  const auto it = children_.find(key(name));
  return it == children_.end() ? nullptr : it->second->folder.get();
}

FolderItem* DataFolder::object(std::string_view name) const {
  const auto it = objects_.find(key(name));
  return it == objects_.end() ? nullptr : it->second;
}

FolderItem* DataFolder::add(std::unique_ptr<FolderItem> item) {
  FolderItem* added = item.get();
  (added->kind == Kind::kFolder ? children_ : objects_)[key(added->name)] = added;
  items_.push_back(std::move(item));
  return added;
}

std::unique_ptr<FolderItem> DataFolder::take(const FolderItem* item) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->get() == item) {
      (item->kind == Kind::kFolder ? children_ : objects_).erase(key(item->name));
      std::unique_ptr<FolderItem> out = std::move(*it);
      items_.erase(it);
      return out;
    }
  }
  return nullptr;
}

}  // namespace detail
}  // namespace igor_model
