/*
 * Checks how a saved Windows session is recognised and what the user is then told.
 * ReadSavedSession reads the head of hiberfil.sys through a drive map, and the SavedSession it
 * returns is what ReadOnlyDriveText turns into advice for a drive mounted read-only. A temporary
 * folder stands for drive C.
 */
#include "scanner/engine/hibernation.h"

#include <gtest/gtest.h>

#include "scanner/engine/removal.h"
#include "tests/support/temp_dir.h"

namespace pexa::scanner {
namespace {

// hiberfil.sys as Windows leaves it, by its first four bytes; the name is matched as Windows matches it.
TEST(SavedSession, TheHibernationFileSaysWhetherASessionIsSaved) {
  // Either letter case counts, and four bytes alone are enough. Two are too few to decide, so "HI"
  // gives Unknown and not Saved.
  const struct {
    std::string head;
    SavedSession session;
  } cases[] = {
      {"HIBR" + std::string(60, 'x'), SavedSession::Saved},
      {"hibr" + std::string(60, '\0'), SavedSession::Saved},
      {"RSTR", SavedSession::Resuming},
      {"WAKE", SavedSession::Cleared},
      {"wake", SavedSession::Cleared},
      {std::string(64, '\0'), SavedSession::Cleared},  // cleared at start-up since Windows 8
      {std::string("MZ\x90\x00", 4), SavedSession::Unknown},
      {"HI", SavedSession::Unknown},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::WriteFile(dir / "HIBERFIL.SYS", c.head);
    const auto drives = platform::DriveMap::FromLetters({{'C', dir.Path()}});
    EXPECT_EQ(ReadSavedSession(*drives, 'C'), c.session) << c.head;
  }
  // NoFile is kept apart from Unknown, which means that a file is there but its head is not a
  // known one.
  test::TempDir empty;
  EXPECT_EQ(ReadSavedSession(*platform::DriveMap::FromLetters({{'C', empty.Path()}}), 'C'),
            SavedSession::NoFile);
}

// A read-write mount is suggested only where ntfs-3g allows one: no saved session.
TEST(ReadOnlyDriveText, SuggestsAReadWriteMountOnlyWithoutASavedSession) {
  for (const SavedSession session : {SavedSession::Saved, SavedSession::Resuming}) {
    const std::string text = ReadOnlyDriveText('C', session);
    EXPECT_EQ(text.find("read-write"), std::string::npos) << text;
    EXPECT_NE(text.find("restart it"), std::string::npos) << text;
    EXPECT_NE(text.find("Fast Startup turned off"), std::string::npos) << text;
  }
  EXPECT_NE(ReadOnlyDriveText('D', SavedSession::Saved).find("hibernated or was shut down with Fast Startup"),
            std::string::npos);
  for (const SavedSession session : {SavedSession::Cleared, SavedSession::NoFile}) {
    // Both states must give the same text, compared whole, so a change of its wording has to be
    // made here too.
    EXPECT_EQ(
        ReadOnlyDriveText('D', session),
        "D: is mounted read-only, and Windows has no saved session on it: mount it read-write (in the file "
        "manager, or with pexa-scan --mount-rw) to remove threats");
  }
}

}  // namespace
}  // namespace pexa::scanner
