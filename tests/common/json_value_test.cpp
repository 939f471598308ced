#include "common/json_value.h"

#include <gtest/gtest.h>

#include <string>

#include "common/report_file.h"

namespace pexa::common {
namespace {

// What JSON requires escaped is, DEL too (a terminal acts on it); valid UTF-8 stays as it is; each byte
// that begins no valid sequence becomes U+FFFD.
TEST(JsonValue, StringsAreQuotedAsJsonRequiresAndAlwaysValidUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string text;
    std::string quoted;
    bool valid;
  } cases[] = {
      {"C:\\Windows\\evil.exe", "\"C:\\\\Windows\\\\evil.exe\"", true},
      {"say \"hi\"", "\"say \\\"hi\\\"\"", true},
      {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\"", true},
      {std::string("nul\0\x01\x1f\x7f", 7), "\"nul\\u0000\\u0001\\u001f\\u007f\"", true},
      {"/ stays", "\"/ stays\"", true},
      {"D\xC3\xB6nn\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"D\xC3\xB6nn\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"", true},
      {"caf\xE9.exe", "\"caf" + fffd + ".exe\"", false},                     // Latin-1
      {"\x80", "\"" + fffd + "\"", false},                                   // a lone continuation byte
      {"\xC0\xAF", "\"" + fffd + fffd + "\"", false},                        // an overlong "/"
      {"\xE0\x80\xAF", "\"" + fffd + fffd + fffd + "\"", false},             // overlong, three bytes
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\"", false},             // a surrogate
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\"", false},  // above U+10FFFF
      {"\xE2\x82", "\"" + fffd + fffd + "\"", false},                        // cut short at the end
      {"\xE2\x82x", "\"" + fffd + fffd + "x\"", false},                      // cut short before ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonQuoted(c.text), c.quoted) << testing::PrintToString(c.text);
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
  }
}

TEST(JsonValue, ObjectsKeepTheirOrderAndNestAsWritten) {
  JsonObject record;
  record.Set("@timestamp", "t").Child("event").Set("kind", "alert").Set("category", JsonArray{"malware"});
  record.Set("n", std::uint64_t{20'000'000'000}).Set("ok", true).Set("none", nullptr);
  record.Child("event").Set("kind", "event");  // set again: replaced where it stands
  EXPECT_EQ(JsonText(record),
            "{\"@timestamp\":\"t\",\"event\":{\"kind\":\"event\",\"category\":[\"malware\"]},"
            "\"n\":20000000000,\"ok\":true,\"none\":null}");
}

// Every string that is not UTF-8 is named by its JSON Pointer (with "~" and "/" of a key escaped), and
// the report's line carries its bytes in hexadecimal under pexa.undecoded.
TEST(JsonValue, UndecodedStringsAreNamedByTheirPlaceAndKeptInTheLine) {
  JsonObject record;
  record.Child("pexa").Set("finding", "threat");
  record.Child("file").Set("path", "C:\\caf\xE9").Set("name", "fine");
  JsonObject drive;
  drive.Set("a/b~c", "\xFF");
  record.Set("drives", JsonArray{JsonObject{}, drive});
  EXPECT_EQ(Undecoded(record), (std::map<std::string, std::string>{{"/drives/1/a~1b~0c", "\xFF"},
                                                                   {"/file/path", "C:\\caf\xE9"}}));
  EXPECT_EQ(ReportLine(record),
            "{\"pexa\":{\"finding\":\"threat\",\"undecoded\":{\"/drives/1/a~1b~0c\":\"ff\",\"/file/path\":"
            "\"433a5c636166e9\"}},\"file\":{\"path\":\"C:\\\\caf\xEF\xBF\xBD\",\"name\":\"fine\"},"
            "\"drives\":[{},{\"a/b~c\":\"\xEF\xBF\xBD\"}]}\n");
  // A record whose text is all UTF-8 gets nothing added.
  JsonObject plain;
  plain.Child("pexa").Set("finding", "summary");
  EXPECT_EQ(ReportLine(plain), "{\"pexa\":{\"finding\":\"summary\"}}\n");
}

}  // namespace
}  // namespace pexa::common
