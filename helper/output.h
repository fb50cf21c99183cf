// Buffered standard output: lines collect in a 64 KiB buffer that goes out
// in one write when full and at the end.
#pragma once

#include <cstddef>

namespace tarv_helper {

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { flush(); }

  void write(const char* data, size_t n);
  // One output line: the percent-encoded path and a line break.
  void path_line(const char* path, size_t n);
  // Writes out what is buffered; false once any write has failed.
  bool flush();
  bool failed() const { return failed_; }

  static constexpr size_t kCapacity = 64 * 1024;

 private:
  void write_all(const char* data, size_t n);

  int fd_;
  size_t used_ = 0;
  bool failed_ = false;
  char buf_[kCapacity];
};

}  // namespace tarv_helper
