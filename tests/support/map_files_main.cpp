// A process that has files loaded as code: maps each file named on its command line readable and
// executable, as a loader maps a program's libraries, says "mapped" on standard output and keeps the
// mappings until its standard input ends.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      std::perror(argv[i]);
      return 1;
    }
    const auto length = static_cast<size_t>(st.st_size > 0 ? st.st_size : 1);
    if (::mmap(nullptr, length, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0) == MAP_FAILED) {
      std::perror(argv[i]);
      return 1;
    }
    ::close(fd);
  }
  std::puts("mapped");
  std::fflush(stdout);
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
