// The programs the console starts hold none of its descriptors: only the standard streams reach them,
// whatever the console (its web engine, say) has open without close-on-exec.

#include <fcntl.h>
#include <unistd.h>

#include "console/window/picture_button.h"
#include "platform/file_io.h"
#include "tests/gui/console_fixture.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;

class ConsoleStartedProgramsTest : public ConsoleFixture {};

TEST_F(ConsoleStartedProgramsTest, TheScannerInheritsOnlyTheStandardStreams) {
  // A scanner that notes the descriptors it was started with (the shell's own, on which it reads this
  // script and keeps its output while `ls` writes to the file, are 10 and up).
  // Its folder is named as it is: started from a checked descriptor, its $0 is /dev/fd/N.
  const std::string folder = test::ShellQuote(program_.string());
  test::WriteFile(program_ / kScannerProgram, "#!/bin/sh\nls /proc/$$/fd > " + folder +
                                                  "/scanner-fds.txt\n"
                                                  "printf '%s\\n' \"$*\" >> " +
                                                  folder + "/scanner-starts.txt\n");
  fs::permissions(program_ / kScannerProgram, fs::perms::owner_all);
  // As a web engine's zygote socket is: open without close-on-exec.
  const platform::UniqueFd opened(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(opened.Valid());
  const platform::UniqueFd leaked(::fcntl(opened.Get(), F_DUPFD, 200));
  ASSERT_TRUE(leaked.Valid());
  ASSERT_EQ(::fcntl(leaked.Get(), F_GETFD) & FD_CLOEXEC, 0);

  const auto window = Open();
  const Answers reminder(QMessageBox::No);  // scan now, update later
  Find<PictureButton>(Sheet(*window, 0), "suiImageButton1")->click();
  ASSERT_EQ(ScannerStarts(1), QStringList({"a"}));

  QStringList descriptors =
      QString::fromStdString(test::ReadFile(program_ / "scanner-fds.txt")).split('\n', Qt::SkipEmptyParts);
  descriptors.removeIf([](const QString& fd) { return fd.toInt() <= STDERR_FILENO; });
  for (const QString& fd : descriptors) {
    EXPECT_TRUE(fd.toInt() >= 10 && fd.toInt() < 200)
        << "descriptor " << fd.toStdString() << " reached the scanner";
  }
}

}  // namespace
}  // namespace pexa::console
