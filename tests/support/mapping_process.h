#pragma once
// A running process that has the given files mapped as code (tests/support/map_files_main.cpp), for
// tests of what the process list shows. It ends when the object goes.

#include <filesystem>
#include <vector>

namespace pexa::test {

class MappingProcess {
 public:
  // Returns once the files are mapped; throws std::runtime_error when the helper failed. Of each file of
  // `headerViews` only the first page is mapped, private and read-only, and none of it as code.
  explicit MappingProcess(const std::vector<std::filesystem::path>& files,
                          const std::vector<std::filesystem::path>& headerViews = {});
  MappingProcess(const MappingProcess&) = delete;
  MappingProcess& operator=(const MappingProcess&) = delete;
  ~MappingProcess();

  [[nodiscard]] int Pid() const { return pid_; }

 private:
  int pid_ = -1;
  int input_ = -1;  // the helper's standard input: closing it ends the helper
};

}  // namespace pexa::test
