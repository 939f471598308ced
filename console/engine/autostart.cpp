/*
 * Switches the start with the user's session on and off by writing or removing one desktop entry.
 * All operations get its place from AutostartEntryPath, so they agree on the file as long as the
 * environment does not change. The presence of the entry is the whole state; its content is not
 * read.
 */
#include "console/engine/autostart.h"

#include <cerrno>
#include <system_error>

#include "common/file_error.h"
#include "common/text_file.h"
#include "platform/process.h"

namespace pexa::console {
namespace {

// Inside a quoted argument `"`, `` ` ``, `$` and `\` take a backslash; then the string value's own
// escapes apply, which double every backslash. Field codes start with `%`, so a literal one is "%%".
std::string QuoteExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        // The literal is two backslashes, so $ becomes \\$ in the file. Reading the string value
        // leaves \$, and unquoting the argument leaves $.
        quoted += "\\\\";
        quoted += c;
        break;
      case '\\':
        // One backslash becomes four, as each of the two unescaping passes halves them.
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\r':
        quoted += "\\r";
        break;
      default:
        quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

std::filesystem::path AutostartEntryPath() {
  const std::filesystem::path folder =
      platform::Environment("PEXA_AUTOSTART_DIR")
          .value_or(platform::XdgFolder("XDG_CONFIG_HOME", ".config") / "autostart");
  return folder / (std::string(kAutostartName) + ".desktop");
}

bool AutostartEntryExists() {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link also counts as an entry and is left
  // in place by EnableAutostart.
  return std::filesystem::exists(std::filesystem::symlink_status(AutostartEntryPath(), error));
}

std::string AutostartExec(const std::filesystem::path& program) {
  return QuoteExecArgument(program.string()) + " " + kAutostartArgument;
}

void EnableAutostart(const std::filesystem::path& program) {
  if (AutostartEntryExists()) {
    return;  // another installation's, or the administrator's own: never overwritten
  }
  const std::filesystem::path entry = AutostartEntryPath();
  std::error_code error;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(entry.parent_path(), error);
  if (error) {
    throw common::FileOpenError(entry, error.value());
  }
  common::WriteTextLines(entry, {"[Desktop Entry]", "Type=Application", std::string("Name=") + kAutostartName,
                                 "Exec=" + AutostartExec(program), "Terminal=false"});
}

void DisableAutostart() noexcept {
  std::error_code ignored;
  std::filesystem::remove(AutostartEntryPath(), ignored);
}

}  // namespace pexa::console
