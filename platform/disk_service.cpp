/*
 * Asks UDisks2 over the system D-Bus for unmounted Windows partitions, has it mount one, and adds
 * the BitLocker volumes it knows to those FindLockedVolumes reads. Each public function opens its
 * own connection through OpenSystemBus and drops it on return, so nothing is shared between calls.
 * The two listing functions take object paths from BlockDevices and then query each object
 * property by property; the object path kept in a Partition is what MountPartition later calls.
 * Failures come back as text or as an absent value, and LockedVolumesOfMachine falls back to its
 * direct reading.
 */
#include "platform/disk_service.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace pexa::platform {
namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";

// Flushes before it closes, so a message still queued is sent rather than dropped with the
// connection.
struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
// Strings and arrays read from a message point into it, so the functions below copy them before
// the Message goes out of scope.
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// An sd-bus error that frees itself; its text is the peer's message, else the system's.
class BusError {
 public:
  BusError() = default;
  // Not copyable: two objects holding the same error would free its strings twice.
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  ~BusError() { sd_bus_error_free(&error_); }
  sd_bus_error* Get() { return &error_; }
  // `result` is the negative errno value an sd-bus call returned, so it is negated for strerror:
  // -13 is looked up as 13. The text is copied, since the message belongs to the error and goes
  // with it.
  [[nodiscard]] std::string Text(int result) const {
    if (error_.message != nullptr) {
      return error_.message;
    }
    return std::strerror(-result);
  }

 private:
  sd_bus_error error_{};  // SD_BUS_ERROR_NULL, without its C compound literal
};

// The system bus, or why it cannot be reached. A service that hangs holds a call for a few seconds,
// not for the bus's default of 25.
Bus OpenSystemBus(std::string& failure) {
  sd_bus* bus = nullptr;
  const int result = sd_bus_open_system(&bus);
  // `failure` is written on this path only; callers test the returned pointer and read the text
  // when it is null.
  if (result < 0) {
    failure = "the system bus cannot be reached: " + std::string(std::strerror(-result));
    return nullptr;
  }
  // In microseconds, so 5 seconds. It is set before the connection is handed out and thus covers
  // the calls made on it, none of which brings a timeout of its own.
  constexpr std::uint64_t kCallTimeoutUs = 5'000'000;
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
  return Bus(bus);
}

// Reads a string property ("s"). A missing interface, a missing property and a failed call all
// give nothing, so callers cannot tell them apart and treat each as "not known".
std::optional<std::string> StringProperty(sd_bus* bus, const std::string& object, const char* interface,
                                          const char* name) {
  BusError error;
  char* value = nullptr;
  if (sd_bus_get_property_string(bus, kService, object.c_str(), interface, name, error.Get(), &value) < 0) {
    return std::nullopt;
  }
  // The copy comes first because the buffer is freed on the next line.
  std::string text(value);
  std::free(value);  // NOLINT(cppcoreguidelines-no-malloc): sd-bus hands the string over
  return text;
}

// An object-path property ("o").
std::optional<std::string> ObjectProperty(sd_bus* bus, const std::string& object, const char* interface,
                                          const char* name) {
  BusError error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_get_property(bus, kService, object.c_str(), interface, name, error.Get(), &raw, "o") < 0) {
    return std::nullopt;
  }
  const Message reply(raw);
  const char* path = nullptr;
  if (sd_bus_message_read(reply.get(), "o", &path) < 0) {
    return std::nullopt;
  }
  // `path` points into the reply, which is released on return, so the caller gets a copy.
  return std::string(path);
}

// A byte-string property ("ay", as the service keeps device paths), without its closing zero.
std::optional<std::string> BytesProperty(sd_bus* bus, const std::string& object, const char* interface,
                                         const char* name) {
  BusError error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_get_property(bus, kService, object.c_str(), interface, name, error.Get(), &raw, "ay") < 0) {
    return std::nullopt;
  }
  const Message reply(raw);
  const void* data = nullptr;
  std::size_t size = 0;
  if (sd_bus_message_read_array(reply.get(), 'y', &data, &size) < 0) {
    return std::nullopt;
  }
  // The array carries its length, so it is copied by size and then cut at the first zero: the ten
  // bytes of "/dev/sdb1" with its closing zero become nine characters. Without a zero, find gives
  // the end and nothing is cut.
  std::string bytes(static_cast<const char*>(data), size);
  bytes.erase(std::find(bytes.begin(), bytes.end(), '\0'), bytes.end());
  return bytes;
}

// Whether the object has a file system the service can mount, and it is mounted nowhere yet.
bool UnmountedFilesystem(sd_bus* bus, const std::string& object) {
  BusError error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_get_property(bus, kService, object.c_str(), kFilesystem, "MountPoints", error.Get(), &raw,
                          "aay") < 0) {
    return false;  // no file system interface: nothing to mount
  }
  const Message reply(raw);
  // MountPoints is an array of byte strings, one for each place the file system is mounted. Once
  // the outer array is entered, being at its end at once means it has no elements, hence no mount.
  // The 0 asks about the entered array, not the whole message.
  return sd_bus_message_enter_container(reply.get(), 'a', "ay") >= 0 &&
         sd_bus_message_at_end(reply.get(), 0) > 0;
}

bool HiddenFromTheUser(sd_bus* bus, const std::string& object) {
  BusError error;
  // An int and not a bool: sd-bus stores a D-Bus boolean ('b') as an int, which would overrun a
  // bool. A property that cannot be read counts as not hidden.
  int ignore = 0;
  return sd_bus_get_property_trivial(bus, kService, object.c_str(), kBlock, "HintIgnore", error.Get(), 'b',
                                     &ignore) >= 0 &&
         ignore != 0;
}

// The object paths of every block device the service knows, or why it could not be asked.
std::variant<std::vector<std::string>, std::string> BlockDevices(sd_bus* bus) {
  BusError error;
  sd_bus_message* raw = nullptr;
  // The arguments after the signature must match it: "a{sv}" followed by 0 is an empty dictionary
  // of options.
  const int called =
      sd_bus_call_method(bus, kService, "/org/freedesktop/UDisks2/Manager", "org.freedesktop.UDisks2.Manager",
                         "GetBlockDevices", error.Get(), &raw, "a{sv}", 0);
  if (called < 0) {
    return "the disk service (UDisks2) cannot be asked: " + error.Text(called);
  }
  const Message reply(raw);
  std::vector<std::string> objects;
  if (sd_bus_message_enter_container(reply.get(), 'a', "o") < 0) {
    return std::string("the disk service (UDisks2) gave an answer that cannot be read");
  }
  const char* object = nullptr;
  // The read returns 0 at the end of the array, which ends the loop. Each path is copied because
  // it points into the reply.
  while (sd_bus_message_read(reply.get(), "o", &object) > 0) {
    objects.emplace_back(object);
  }
  return objects;
}

}  // namespace

std::variant<std::vector<Partition>, std::string> UnmountedWindowsPartitions() {
  std::string failure;
  const Bus opened = OpenSystemBus(failure);
  if (!opened) {
    return failure;
  }
  sd_bus* bus = opened.get();
  auto listed = BlockDevices(bus);
  // The string alternative of the variant is the reason for the failure, passed on as it is.
  if (auto* why = std::get_if<std::string>(&listed)) {
    return std::move(*why);
  }
  const auto& objects = std::get<std::vector<std::string>>(listed);
  static constexpr std::array<std::string_view, 4> kWindowsKinds{"ntfs", "vfat", "msdos", "exfat"};
  std::vector<Partition> found;
  for (const std::string& path : objects) {
    const std::optional<std::string> kind = StringProperty(bus, path, kBlock, "IdType");
    // The type is checked first, so a device of another kind costs one bus call instead of three.
    // A device whose type is not known is skipped.
    if (!kind || std::find(kWindowsKinds.begin(), kWindowsKinds.end(), *kind) == kWindowsKinds.end() ||
        HiddenFromTheUser(bus, path) || !UnmountedFilesystem(bus, path)) {
      continue;
    }
    // A missing device name or label becomes an empty string and the partition is still listed,
    // since mounting needs only its object path.
    found.push_back({path, BytesProperty(bus, path, kBlock, "PreferredDevice").value_or(""), *kind,
                     StringProperty(bus, path, kBlock, "IdLabel").value_or("")});
  }
  return found;
}

// The call goes to `partition.object`; `partition.device` serves the messages only.
std::variant<std::filesystem::path, std::string> MountPartition(const Partition& partition, bool readWrite) {
  std::string failure;
  const Bus opened = OpenSystemBus(failure);
  if (!opened) {
    return failure;
  }
  sd_bus* bus = opened.get();
  BusError error;
  sd_bus_message* raw = nullptr;
  // Both calls pass a dictionary of options. The first has no entries; the second has one, with
  // the key "options" and a variant of type "s" holding "ro". The count, key, type and value are
  // variadic, so they must stay in step with "a{sv}".
  const int called = readWrite
                         ? sd_bus_call_method(bus, kService, partition.object.c_str(), kFilesystem, "Mount",
                                              error.Get(), &raw, "a{sv}", 0)
                         : sd_bus_call_method(bus, kService, partition.object.c_str(), kFilesystem, "Mount",
                                              error.Get(), &raw, "a{sv}", 1, "options", "s", "ro");
  if (called < 0) {
    return "the disk service (UDisks2) did not mount " + partition.device + ": " + error.Text(called);
  }
  const Message reply(raw);
  const char* mountPoint = nullptr;
  if (sd_bus_message_read(reply.get(), "s", &mountPoint) < 0) {
    return "the disk service (UDisks2) did not say where it mounted " + partition.device;
  }
  return std::filesystem::path(mountPoint);
}

std::vector<LockedVolume> LockedVolumesOfMachine() {
  std::vector<LockedVolume> locked = FindLockedVolumes();
  std::string failure;
  const Bus opened = OpenSystemBus(failure);
  if (!opened) {
    return locked;  // no service to ask: what could be read is all there is
  }
  sd_bus* bus = opened.get();
  const auto listed = BlockDevices(bus);
  const auto* objects = std::get_if<std::vector<std::string>>(&listed);
  // When the service could not list its devices, the loop runs over an empty list and the volumes
  // found directly are returned alone.
  for (const std::string& path : objects != nullptr ? *objects : std::vector<std::string>{}) {
    // An absent type compares unequal to the text, so a device without a readable type is skipped
    // too.
    if (StringProperty(bus, path, kBlock, "IdType") != "BitLocker") {
      continue;
    }
    // An unlocked volume names its clear-text device; a locked one names none ("/").
    const std::optional<std::string> cleartext =
        ObjectProperty(bus, path, "org.freedesktop.UDisks2.Encrypted", "CleartextDevice");
    const std::string device = BytesProperty(bus, path, kBlock, "Device").value_or("");
    // A CleartextDevice that cannot be read counts as locked; only a real path there rules the
    // volume out. A volume equal to one already in the list is dropped, so it does not appear
    // twice.
    if ((cleartext && *cleartext != "/") || device.empty() ||
        std::find(locked.begin(), locked.end(), LockedVolume{device}) != locked.end()) {
      continue;
    }
    locked.push_back({device});
  }
  return locked;
}

}  // namespace pexa::platform
