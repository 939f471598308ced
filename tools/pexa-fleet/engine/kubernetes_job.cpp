/*
 * Builds, as one string, the YAML that runs a fleet of scans as a Kubernetes Indexed Job.
 * KubernetesJob checks the request, rewrites the paths to those a pod sees, packs each task's
 * command line into a ConfigMap through Base64, and then appends the Job that mounts it. The
 * ConfigMap's keys, the volume names and the claim names are repeated in several places of the
 * text and have to agree.
 */
#include "tools/pexa-fleet/engine/kubernetes_job.h"

#include <algorithm>

#include "common/json_value.h"

namespace pexa::fleet {
namespace {

// A YAML double-quoted scalar: JSON's string form is one.
std::string Quoted(std::string_view text) {
  return common::JsonQuoted(text);
}

}  // namespace

// Standard Base64 with padding: three bytes become four digits, so "Man" gives "TWFu", "Ma" gives
// "TWE=" and "M" gives "TQ==". Empty input gives empty text.
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the casts a byte of 0x80 or more could be sign-extended and overwrite the bits of
    // its neighbours.
    const unsigned word = (static_cast<unsigned char>(bytes[i]) << 16) |
                          (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                          static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) {
      text += kDigits[(word >> shift) & 0x3F];
    }
  }
  // One byte left: its 8 bits need two digits, the second filled up with four zero bits.
  if (i + 1 == bytes.size()) {
    const unsigned word = static_cast<unsigned char>(bytes[i]) << 16;
    text += kDigits[(word >> 18) & 0x3F];
    text += kDigits[(word >> 12) & 0x3F];
    text += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned word =
        (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    text += kDigits[(word >> 18) & 0x3F];
    text += kDigits[(word >> 12) & 0x3F];
    text += kDigits[(word >> 6) & 0x3F];
    text += '=';
  }
  return text;
}

std::optional<std::string> BadJobName(std::string_view name) {
  // The longest suffix added to the name here is "-reports", 8 characters, so 52 leads to 60,
  // within the 63 of a DNS label. The test for an empty name must come first, as front() and
  // back() need a character.
  if (name.empty() || name.size() > 52) {
    return "a Job's name has 1 to 52 characters";
  }
  if (name.front() < 'a' || name.front() > 'z' || name.back() == '-') {
    return "a Job's name starts with a lower-case letter and does not end with \"-\"";
  }
  // KubernetesJob puts the name into the YAML unquoted, so a colon or a line break let through
  // here would change the document's structure.
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      return "a Job's name holds only lower-case letters, digits and \"-\"";
    }
  }
  return std::nullopt;
}

// Takes `scan` by value because it is changed to suit the pods. All checks come before any text is
// built, so a failure yields no partial manifest.
common::Result<std::string> KubernetesJob(const KubernetesJobRequest& job,
                                          const std::vector<FleetTask>& tasks, ScanRequest scan) {
  if (const auto bad = BadJobName(job.name)) {
    return common::Error{common::ErrorKind::Failed, *bad};
  }
  // Also needed by the clamp of the parallelism below, whose lower bound of 1 must not exceed the
  // number of tasks.
  if (tasks.empty()) {
    return common::Error{common::ErrorKind::NotFound, "no image to scan"};
  }
  if (job.container.empty() || job.container.find_first_of(" \t\r\n") != std::string::npos) {
    return common::Error{common::ErrorKind::Failed, "the container image is empty or holds a blank"};
  }
  scan.scanner = std::filesystem::path(kPodProgramFolder) / "pexa-scan";
  // The pod's user has a program directory of its own, made at its first start.
  scan.programDir.clear();
  std::string manifest = "# pexa-fleet: " + std::to_string(tasks.size()) +
                         " images as a Kubernetes Indexed Job. Apply it with kubectl apply -f; the claims " +
                         job.name + "-images and " + job.name + "-reports must exist.\n";
  manifest += "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: " + job.name + "-tasks\nbinaryData:\n";
  std::string images;
  // Each task is copied because its image path may be rewritten: "a/b.img" becomes
  // "/images/a/b.img", while an absolute path stays as it is.
  for (FleetTask task : tasks) {
    // A relative name is below the images' claim.
    if (!std::filesystem::path(task.image).is_absolute()) {
      task.image = (std::filesystem::path(kPodImages) / task.image).string();
    }
    // These are paths inside the pod; nothing is opened on this machine.
    const TaskFiles files = FilesOf(kPodReports, task.index);
    manifest += "  " + std::to_string(task.index) +
                ".args: " + Base64(EncodeCommand(TaskCommand(scan, task, files))) + "\n";
    images += task.image;
    // Each path is ended by a NUL, which no path can contain, so names with line breaks stay
    // whole. Base64 under binaryData carries the NULs through the YAML.
    images += '\0';
  }
  manifest += "  images: " + Base64(images) + "\n";
  manifest += "  report: " + Base64("fleet.jsonl") + "\n";
  // Kubernetes numbers the pods 0 to completions - 1, so task indices must cover just that range
  // for each pod to find its INDEX.args. The parallelism is clamped: 8 asked for 3 tasks gives 3,
  // and 0 gives 1. With restartPolicy Never a failed pod is replaced by a new one, up to the
  // backoffLimit. Kubernetes itself fills in $(JOB_COMPLETION_INDEX); no shell is involved.
  manifest += "---\napiVersion: batch/v1\nkind: Job\nmetadata:\n  name: " + job.name +
              "\nspec:\n  completionMode: Indexed\n  completions: " + std::to_string(tasks.size()) +
              "\n  parallelism: " + std::to_string(std::clamp<std::size_t>(job.parallel, 1, tasks.size())) +
              "\n  backoffLimit: " + std::to_string(tasks.size()) +
              "\n  template:\n    spec:\n      restartPolicy: Never\n      containers:\n"
              "        - name: scan\n          image: " +
              Quoted(job.container) + "\n          command: [" +
              Quoted(std::string(kPodProgramFolder) + "/pexa-fleet") + ", \"--run-task\", " +
              Quoted(kPodReports) + ", \"$(JOB_COMPLETION_INDEX)\", \"--tasks\", " + Quoted(kPodTasks) +
              "]\n";
  // The names images, reports and tasks must match the volumes listed below. Mounting the
  // ConfigMap turns each of its keys into a file in the tasks folder.
  manifest +=
      "          volumeMounts:\n"
      "            - {name: images, mountPath: " +
      Quoted(kPodImages) +
      ", readOnly: true}\n"
      "            - {name: reports, mountPath: " +
      Quoted(kPodReports) +
      "}\n"
      "            - {name: tasks, mountPath: " +
      Quoted(kPodTasks) + ", readOnly: true}\n";
  // Both claims are only referred to, so a pod cannot start until they exist; the ConfigMap is the
  // one made above.
  manifest +=
      "      volumes:\n"
      "        - name: images\n          persistentVolumeClaim: {claimName: " +
      job.name +
      "-images, readOnly: true}\n"
      "        - name: reports\n          persistentVolumeClaim: {claimName: " +
      job.name +
      "-reports}\n"
      "        - name: tasks\n          configMap: {name: " +
      job.name + "-tasks}\n";
  return manifest;
}

}  // namespace pexa::fleet
