/*
 * Turns an image list and a keys file into one task per image, and lays the tasks out in a work
 * folder for the scans to run from. Both input files are read whole and cut into numbered lines;
 * MakeTasks then joins images and keys, and a task's index is its place in the image order.
 * PrepareWorkFolder writes the fleet's own two files first, then each task's command line, and
 * returns the indexes that still have to run. ReadKeptFleet gets the images and the report path
 * back from such a folder.
 */
#include "tools/pexa-fleet/engine/fleet_plan.h"

#include <set>
#include <system_error>

#include "common/text_file.h"
#include "platform/file_io.h"
#include "tools/pexa-fleet/engine/task_outcome.h"

namespace pexa::fleet {
namespace {

using common::Error;
using common::ErrorKind;

// 64 * 1,048,576 = 67,108,864 bytes (64 MiB), the size limit handed to ReadWholeFile for image
// lists and keys files.
constexpr std::uint64_t kLargestList = std::uint64_t{64} << 20;

common::Result<std::string> ReadListFile(const std::filesystem::path& file) {
  std::string bytes;
  if (const int error = platform::ReadWholeFile(file, bytes, kLargestList); error != 0) {
    return Error{ErrorKind::Unreadable,
                 "cannot read " + file.string() + ": " + platform::SystemErrorText(error)};
  }
  return bytes;
}

// The lines of a list file that say something, each with its number (from 1).
std::vector<std::pair<std::size_t, std::string>> MeaningfulLines(const std::string& bytes) {
  // Numbers count every line, skipped ones too, so that an error message points at the line an
  // editor shows. "a\r\n\n#b\nc" gives {1, "a"} and {4, "c"}.
  std::vector<std::pair<std::size_t, std::string>> lines;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) {
      end = bytes.size();
    }
    std::string line = bytes.substr(start, end - start);
    // When the last line has no line feed, end is the size and start goes one past it, which ends
    // the loop. A final line feed adds no empty line.
    start = end + 1;
    ++number;
    // The carriage return goes before the test for emptiness, or a blank CR LF line would count as
    // a name.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!line.empty() && line.front() != '#') {
      lines.emplace_back(number, std::move(line));
    }
  }
  return lines;
}

// Kinds match exactly, case included. The result is the option that TaskCommand puts before the
// secret's file name.
std::optional<std::string> OptionOfKind(std::string_view kind) {
  if (kind == "recovery-key") {
    return "--recovery-key-file";
  }
  if (kind == "password") {
    return "--password-file";
  }
  if (kind == "startup-key") {
    return "--startup-key";
  }
  return std::nullopt;
}

common::Status Write(const std::filesystem::path& file, std::string_view bytes) {
  if (const int error = platform::ReplaceFile(file, bytes); error != 0) {
    return Error{ErrorKind::Unwritable,
                 "cannot write " + file.string() + ": " + platform::SystemErrorText(error)};
  }
  return {};
}

}  // namespace

// Order and duplicates are kept as they stand. A file of nothing but comments gives an empty list
// and no error; MakeTasks is what refuses both cases.
common::Result<std::vector<std::string>> ReadImageList(const std::filesystem::path& list) {
  auto bytes = ReadListFile(list);
  if (!bytes) {
    return bytes.Failure();
  }
  std::vector<std::string> images;
  for (auto& [number, line] : MeaningfulLines(*bytes)) {
    images.push_back(std::move(line));
  }
  return images;
}

common::Result<KeysByImage> ReadKeysFile(const std::filesystem::path& file) {
  auto bytes = ReadListFile(file);
  if (!bytes) {
    return bytes.Failure();
  }
  KeysByImage keys;
  for (const auto& [number, line] : MeaningfulLines(*bytes)) {
    const std::string where = file.string() + ", line " + std::to_string(number) + ": ";
    // Only the first two tabs separate, so a later one belongs to the file name. In
    // "a.img\tpassword\tpw.txt", first is 5 and second is 14, and the kind is the 8 characters
    // from 6. Without a first tab the second search is skipped, since npos + 1 wraps to 0.
    const std::size_t first = line.find('\t');
    const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    // Refuses a missing tab, an empty image and an empty file name. An empty kind gets past this
    // and is refused by OptionOfKind.
    if (second == std::string::npos || first == 0 || second + 1 == line.size()) {
      return Error{ErrorKind::Damaged, where + "not IMAGE<TAB>KIND<TAB>FILE"};
    }
    const auto option = OptionOfKind(std::string_view(line).substr(first + 1, second - first - 1));
    if (!option) {
      return Error{ErrorKind::Damaged, where + "the kind is none of recovery-key, password, startup-key"};
    }
    // Several lines for one image add up, in file order.
    keys[line.substr(0, first)].push_back({*option, line.substr(second + 1)});
  }
  return keys;
}

common::Result<std::vector<FleetTask>> MakeTasks(const std::vector<std::string>& images,
                                                 const KeysByImage& keys) {
  if (images.empty()) {
    return Error{ErrorKind::NotFound, "no image to scan"};
  }
  std::vector<FleetTask> tasks;
  std::set<std::string> named;
  for (const std::string& image : images) {
    if (image.empty()) {
      return Error{ErrorKind::Failed, "an image name is empty"};
    }
    // Names are compared as spelled. ValidUtf8 is applied only for the message; the task keeps the
    // name's own bytes.
    if (!named.insert(image).second) {
      return Error{ErrorKind::Failed, "the image \"" + common::ValidUtf8(image) + "\" is named twice"};
    }
    // The size before the push is the new task's index, so tasks[i].index == i. The names of the
    // task's files are built from it.
    FleetTask task{tasks.size(), image, {}};
    if (const auto found = keys.find(image); found != keys.end()) {
      task.keys = found->second;
    }
    tasks.push_back(std::move(task));
  }
  // Has to wait until every image is in `named`, as a key may belong to the last one.
  for (const auto& [image, secrets] : keys) {
    if (!named.contains(image)) {
      return Error{ErrorKind::Failed, "the keys file names an image that is not in the fleet: \"" +
                                          common::ValidUtf8(image) + "\""};
    }
  }
  return tasks;
}

// Appends to the whole name and does not replace the extension: "fleet.jsonl" gives
// "fleet.jsonl.tasks".
std::filesystem::path DefaultWorkDir(const std::filesystem::path& report) {
  return {report.string() + ".tasks"};
}

common::Result<std::vector<std::size_t>> PrepareWorkFolder(const FleetPlan& plan, bool resume) {
  std::error_code error;
  if (!std::filesystem::is_directory(plan.workDir, error)) {
    std::filesystem::create_directories(plan.workDir, error);
    if (error) {
      return Error{ErrorKind::Unwritable,
                   "cannot make the work folder " + plan.workDir.string() + ": " + error.message()};
    }
    // The reports name the files found on every image: they are their owner's business.
    std::filesystem::permissions(plan.workDir, std::filesystem::perms::owner_all, error);
  }
  // The same form as EncodeCommand's, which lets ReadKeptFleet decode it with DecodeCommand.
  std::string images;
  for (const FleetTask& task : plan.tasks) {
    images += task.image;
    images += '\0';
  }
  if (auto written = Write(plan.workDir / "images", images); !written) {
    return written.Failure();
  }
  if (auto written = Write(plan.workDir / "report", plan.report.string()); !written) {
    return written.Failure();
  }
  std::vector<std::size_t> toRun;
  for (const FleetTask& task : plan.tasks) {
    const TaskFiles files = FilesOf(plan.workDir, task.index);
    const std::string command = EncodeCommand(TaskCommand(plan.request, task, files));
    if (resume) {
      std::string before;
      // A task is skipped only if all of this holds: the kept command line is byte for byte the
      // new one, the report is complete, and the exit file exists. A changed mode, speed, target
      // or key option alters the bytes, so the task runs again.
      if (platform::ReadWholeFile(files.args, before) == 0 && before == command &&
          ReportComplete(files.report) && platform::KindOf(files.exit) == platform::FileKind::File) {
        continue;
      }
    }
    if (auto written = Write(files.args, command); !written) {
      return written.Failure();
    }
    // Nothing of an earlier run of this task may be read as this run's.
    for (const auto* stale : {&files.report, &files.exit, &files.standardOutput, &files.standardError}) {
      platform::RemoveQuietly(*stale);
    }
    toRun.push_back(task.index);
  }
  // Can be empty after a resume, when no task is left to run.
  return toRun;
}

common::Result<KeptFleet> ReadKeptFleet(const std::filesystem::path& workDir) {
  KeptFleet kept;
  std::string images;
  std::string report;
  if (platform::ReadWholeFile(workDir / "images", images) != 0 ||
      platform::ReadWholeFile(workDir / "report", report) != 0) {
    return Error{ErrorKind::NotFound, workDir.string() + " is no fleet's work folder"};
  }
  // DecodeCommand gives nothing for an empty file or one that does not end in NUL, so a list cut
  // off inside a name is refused.
  auto decoded = DecodeCommand(images);
  if (!decoded || report.empty()) {
    return Error{ErrorKind::Damaged, workDir.string() + " keeps a damaged fleet"};
  }
  kept.images = std::move(*decoded);
  // A relative report (a Kubernetes fleet's) lies in the work folder.
  kept.report =
      std::filesystem::path(report).is_absolute() ? std::filesystem::path(report) : workDir / report;
  return kept;
}

}  // namespace pexa::fleet
