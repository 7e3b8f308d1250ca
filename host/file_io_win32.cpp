#include "host/file_io.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace file_io {
namespace {

std::string errno_text(int e) { return std::strerror(e); }

// The path for the wide calls; false when it is not valid UTF-8.
bool widen(const std::string& path, std::wstring* out) {
  out->clear();
  if (path.empty()) return true;
  if (path.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                      static_cast<int>(path.size()), nullptr, 0);
  if (n <= 0) return false;
  out->resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                        &(*out)[0], n);
  return true;
}

DWORD attributes(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

bool is_folder(const std::wstring& path) {
  const DWORD a = attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The nearest existing folder above path is a file: what POSIX calls "Not a
// directory", where Windows only says that the path was not found.
bool below_a_file(const std::wstring& path) {
  std::wstring p = path;
  for (;;) {
    const std::size_t slash = p.find_last_of(L"/\\");
    if (slash == std::wstring::npos || slash == 0) return false;
    p.resize(slash);
    if (!p.empty() && p.back() == L':') return false;  // a drive
    const DWORD a = attributes(p);
    if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
}

// A Windows error as the errno value whose text the messages use.
int errno_of(DWORD error, const std::wstring& path) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      if (is_folder(path)) return EISDIR;
      return below_a_file(path) ? ENOTDIR : ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
      // Windows refuses a folder as a file with "access denied".
      if (is_folder(path)) return EISDIR;
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    default:
      return EIO;
  }
}

// Writes the ranges to file in slices a DWORD can count; errno on failure,
// else 0.
int write_ranges(HANDLE file, const std::vector<Range>& ranges, const std::wstring& path) {
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  for (const Range& r : ranges) {
    const char* p = static_cast<const char*>(r.data);
    std::size_t left = r.size;
    while (left > 0) {
      const DWORD want = static_cast<DWORD>(std::min(left, kSlice));
      DWORD done = 0;
      if (!::WriteFile(file, p, want, &done, nullptr)) return errno_of(::GetLastError(), path);
      if (done == 0) return EIO;
      p += done;
      left -= done;
    }
  }
  return 0;
}

// Moves temp onto path in one step; errno on failure, else 0. Windows
// refuses to replace a file while another process or thread is replacing it
// or holds it open without sharing its deletion (a second writer, a virus
// scanner, the search indexer); such a refusal passes within moments, so the
// move is tried again for about a second before it counts as denied.
int move_onto(const std::wstring& temp, const std::wstring& path, bool overwrite) {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (overwrite ? MOVEFILE_REPLACE_EXISTING : 0);
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(temp.c_str(), path.c_str(), flags)) return 0;
    const DWORD error = ::GetLastError();
    const bool contended = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!contended || attempt >= 120 || is_folder(path)) return errno_of(error, path);
    ::Sleep(attempt < 20 ? 1 : 10);
  }
}

}  // namespace

bool exists(const std::string& path) {
  std::wstring wide;
  return widen(path, &wide) && attributes(wide) != INVALID_FILE_ATTRIBUTES;
}

// Without overwrite the move refuses an existing path, so that a file made
// meanwhile by someone else is not replaced either.
std::string write_file(const std::string& path, const std::vector<Range>& ranges, bool overwrite) {
  std::wstring wide;
  if (!widen(path, &wide)) return "cannot write " + path + ": " + errno_text(EINVAL);
  if (!overwrite && attributes(wide) != INVALID_FILE_ATTRIBUTES) return path + " already exists";
  if (is_folder(wide)) return "cannot write " + path + ": " + errno_text(EISDIR);
  static std::atomic<unsigned> counter{0};
  std::wstring temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = wide + L".tmp" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
           std::to_wstring(++counter);
    file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
  }
  if (file == INVALID_HANDLE_VALUE) return "cannot write " + path + ": " + errno_text(errno_of(error, wide));
  int err = write_ranges(file, ranges, wide);
  if (!::CloseHandle(file) && err == 0) err = errno_of(::GetLastError(), wide);
  if (err == 0) err = move_onto(temp, wide, overwrite);
  if (err != 0) ::DeleteFileW(temp.c_str());
  if (err == EEXIST) return path + " already exists";
  if (err != 0) return "cannot write " + path + ": " + errno_text(err);
  return std::string();
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::UnmapViewOfFile(data_);
  if (mapping_ != nullptr) ::CloseHandle(static_cast<HANDLE>(mapping_));
}

std::string MappedFile::open(const std::string& path) {
  std::wstring wide;
  if (!widen(path, &wide)) return "cannot read " + path + ": " + errno_text(EINVAL);
  if (is_folder(wide)) return "cannot read " + path + ": " + errno_text(EISDIR);
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "cannot read " + path + ": " + errno_text(errno_of(::GetLastError(), wide));
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size)) {
    const int e = errno_of(::GetLastError(), wide);
    ::CloseHandle(file);
    return "cannot read " + path + ": " + errno_text(e);
  }
  if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
    ::CloseHandle(file);
    return "cannot read " + path + ": " + errno_text(EFBIG);
  }
  size_ = static_cast<std::size_t>(size.QuadPart);
  if (size_ > 0) {
    HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    void* view = mapping != nullptr ? ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view == nullptr) {
      const int e = errno_of(::GetLastError(), wide);
      if (mapping != nullptr) ::CloseHandle(mapping);
      ::CloseHandle(file);
      size_ = 0;
      return "cannot read " + path + ": " + errno_text(e == EIO ? ENOMEM : e);
    }
    mapping_ = mapping;
    data_ = view;
  }
  // The view keeps the file open on its own.
  ::CloseHandle(file);
  return std::string();
}

}  // namespace file_io
