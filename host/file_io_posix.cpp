#include "host/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace file_io {
namespace {

std::string errno_text(int e) { return std::strerror(e); }

// Writes the ranges to fd, one writev per IOV_MAX of them; errno on failure,
// else 0.
int write_ranges(int fd, const std::vector<Range>& ranges) {
  std::vector<iovec> rest;
  rest.reserve(ranges.size());
  for (const Range& r : ranges) {
    if (r.size > 0) rest.push_back(iovec{const_cast<void*>(r.data), r.size});
  }
  std::size_t first = 0;
  while (first < rest.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(rest.size() - first, IOV_MAX));
    const ssize_t n = ::writev(fd, &rest[first], count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    std::size_t done = static_cast<std::size_t>(n);
    while (first < rest.size() && done >= rest[first].iov_len) {
      done -= rest[first].iov_len;
      ++first;
    }
    if (done > 0) {
      rest[first].iov_base = static_cast<char*>(rest[first].iov_base) + done;
      rest[first].iov_len -= done;
    }
  }
  return 0;
}

}  // namespace

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Without overwrite the rename refuses an existing path, so that a file made
// meanwhile by someone else is not replaced either.
std::string write_file(const std::string& path, const std::vector<Range>& ranges, bool overwrite) {
  if (!overwrite && exists(path)) return path + " already exists";
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return "cannot write " + path + ": " + errno_text(errno);
  int err = write_ranges(fd, ranges);
  if (::close(fd) != 0 && err == 0) err = errno;
  bool linked = false;
  if (err == 0) {
    if (overwrite) {
      if (::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    } else if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
      err = errno;
      // A file system without RENAME_NOREPLACE: a second name, which is
      // refused as well when path exists.
      if (err == EINVAL || err == ENOSYS) {
        err = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
        linked = err == 0;
      }
    }
  }
  if (err != 0 || linked) ::unlink(temp.c_str());
  if (err == EEXIST) return path + " already exists";
  if (err != 0) return "cannot write " + path + ": " + errno_text(err);
  return std::string();
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

std::string MappedFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot read " + path + ": " + errno_text(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return "cannot read " + path + ": " + errno_text(e);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return "cannot read " + path + ": " + errno_text(EISDIR);
  }
  size_ = static_cast<std::size_t>(st.st_size);
  if (size_ > 0) {
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) {
      const int e = errno;
      ::close(fd);
      size_ = 0;
      return "cannot read " + path + ": " + errno_text(e);
    }
    data_ = p;
  }
  ::close(fd);
  return std::string();
}

}  // namespace file_io
