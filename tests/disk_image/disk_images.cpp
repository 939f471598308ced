/*
 * Supplies the file lists that the image tests plant and later look for. WindowsDisk() turns both
 * lists into one GPT disk, and a test compares its reads with the same lists or with
 * BigFileBytes(), so a change here must be matched in the tests.
 */
#include "tests/disk_image/disk_images.h"

namespace pexa::test {

using namespace std::string_literals;

std::string BigFileBytes() {
  // Several clusters, no two alike, so a read at the wrong place cannot match.
  std::string bytes = "MZ";
  for (int i = 0; bytes.size() < std::size_t{300} * 1024; ++i) {
    bytes += "block " + std::to_string(i) + ";";
  }
  return bytes;
}

std::vector<LayoutFile> WindowsPartitionFiles() {
  // The s suffix keeps the bytes after \0; as a plain literal the content would end at "MZ\x90".
  return {{"Windows\\System32\\NotePad.exe", "MZ\x90\0 a clean program"s},
          {"Windows\\System32\\drivers\\etc\\hosts", "127.0.0.1 localhost\r\n"},
          {"Windows\\System32\\Big.dll", BigFileBytes()},
          {"Users\\Alice\\Desktop\\Invoice.PDF.exe", "MZ\x90\0 a made-up threat"s},
          {"Users\\Alice\\Downloads\\report.txt", "quarterly figures"},
          {"Users\\Alice\\Downloads\\report.txt:Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n"},
          {"Users\\Alice\\Documents\\Ünïcödé.exe", "MZ a folded name"},
          {"Users\\Public\\", ""}};
}

std::vector<LayoutFile> DataPartitionFiles() {
  return {{"Setup.exe", "MZ an installer on the data partition"},
          {"Photos\\Beach.JPG", "\xFF\xD8\xFF a picture"s}};
}

const CachedDisk& WindowsDisk() {
  // Constructed on the first call and kept until the program ends, so the reference stays valid.
  static const CachedDisk disk("disk-image-tests",
                               WindowsGptLayout(WindowsPartitionFiles(), DataPartitionFiles()));
  return disk;
}

}  // namespace pexa::test
