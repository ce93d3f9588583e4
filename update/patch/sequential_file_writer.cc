#include "update/patch/sequential_file_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Launcher/util/md5.h"

SequentialFileWriter::SequentialFileWriter(int fd, int64_t capacity, Md5* md5)
    : fd_(fd),
      md5_(md5),
      capacity_(capacity > 0 ? capacity : 1),
      buffer_(new unsigned char[capacity_]) {}

SequentialFileWriter::Status SequentialFileWriter::Write(const unsigned char* data,
                                                         int64_t length) {
  if (status_ != kOk) return status_;
  if (length <= 0) return kOk;
  if (buffered_ + length <= capacity_) {
    std::memcpy(buffer_.get() + buffered_, data, static_cast<size_t>(length));
    buffered_ += length;
    position_ += length;
    return kOk;
  }
  if (Flush() != kOk) return status_;
  if (length >= capacity_) {
    if (WriteToFile(data, length) != kOk) return status_;
  } else {
    std::memcpy(buffer_.get(), data, static_cast<size_t>(length));
    buffered_ = length;
  }
  position_ += length;
  return kOk;
}

SequentialFileWriter::Status SequentialFileWriter::Flush() {
  if (status_ != kOk) return status_;
  const int64_t pending = buffered_;
  buffered_ = 0;
  return WriteToFile(buffer_.get(), pending);
}

SequentialFileWriter::Status SequentialFileWriter::WriteToFile(const unsigned char* data,
                                                               int64_t length) {
  int64_t done = 0;
  while (done < length) {
    ssize_t wrote = write(fd_, data + done, static_cast<size_t>(length - done));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      status_ = kFailed;
      return status_;
    }
    if (wrote == 0) {
      status_ = kShort;
      return status_;
    }
    done += wrote;
  }
  if (md5_ != nullptr) md5_->Update(data, static_cast<size_t>(length));
  return kOk;
}
