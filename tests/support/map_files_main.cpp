// A process that has files loaded as code: maps each file named on its command line readable and
// executable, as a loader maps a program's libraries, says "mapped" on standard output and keeps the
// mappings until its standard input ends. A file after "--header" has only its first page mapped,
// private and read-only, as Wine keeps an image whose sections it copied into memory.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const bool headerOnly = std::strcmp(argv[i], "--header") == 0;
    if (headerOnly && ++i == argc) {
      std::fputs("--header: no file\n", stderr);
      return 1;
    }
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      std::perror(argv[i]);
      return 1;
    }
    const auto length = headerOnly ? size_t{4096} : static_cast<size_t>(st.st_size > 0 ? st.st_size : 1);
    const int protection = headerOnly ? PROT_READ : PROT_READ | PROT_EXEC;
    if (::mmap(nullptr, length, protection, MAP_PRIVATE, fd, 0) == MAP_FAILED) {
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
