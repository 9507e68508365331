// floor.cpp: the least a pass over the user file can cost: open users.dat,
// and for each 163-byte record one read and one write back in place, one
// system call each; then one flush of the file's data to the disk
// (fdatasync), as a durable night flushes, and close. The benchmark's
// yardstick for gondamir.
//
// Usage: floor USERS.DAT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int kRecordLength = 163;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor USERS.DAT\n");
    return 2;
  }
  int fd = ::open(argv[1], O_RDWR);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  long records = static_cast<long>(status.st_size / kRecordLength);
  unsigned char record[kRecordLength];
  for (long n = 0; n < records; ++n) {
    off_t offset = static_cast<off_t>(n) * kRecordLength;
    if (::pread(fd, record, sizeof record, offset) != kRecordLength) {
      std::perror("pread");
      return 1;
    }
    if (::pwrite(fd, record, sizeof record, offset) != kRecordLength) {
      std::perror("pwrite");
      return 1;
    }
  }
  if (::fdatasync(fd) != 0) {
    std::perror("fdatasync");
    return 1;
  }
  if (::close(fd) != 0) {
    std::perror("close");
    return 1;
  }
  return 0;
}
