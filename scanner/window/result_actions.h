#pragma once
// What the result lists' context menus do outside the window: the web searches built from the search
// list, the file manager showing a file, and the start of the submitter. Every one of them is a favour to
// the user, not a promise: a failure is swallowed, and nothing here waits for the program it starts.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/database/database_set.h"
#include "platform/drive_map.h"

class QDBusConnection;
class QObject;

namespace pexa::scanner {

inline constexpr int kSearchEngines = 4;

// The captions the search list gives the first four menu items, in order: lines 1, 3, 5 and 7. The list
// stops at the first missing line; the items after it keep the captions they have.
QStringList SearchCaptions(const database::OrderedList& searchList);

// The searched term: the text after the last backslash or colon of a Windows-form path.
QString SearchFileName(const QString& path);

// The result page of engine `engine` (1 to 4) for the file at `path`: the engine's address prefix with
// the file name appended. The name is percent-encoded, so a "#", "&" or space in it stays part of the
// term instead of ending the query or adding a parameter. Nothing when the list has no such line.
std::optional<QUrl> SearchAddress(const database::OrderedList& searchList, int engine, const QString& path);

// Opens the result page of engine `engine` for the file at `path` in the browser; nothing when the
// search list has no such engine.
void OpenSearch(const database::OrderedList& searchList, int engine, const QString& path);

// Asks the desktop's file manager over `bus` (org.freedesktop.FileManager1.ShowItems) to open the folder
// of `file` with the file selected. When there is no bus, no file manager on it, or it refuses, the
// folder is opened as a document instead. The answer is awaited without blocking; `context` ends the
// wait when it goes.
void ShowInFileManager(const QDBusConnection& bus, const std::filesystem::path& file, QObject* context);

// Shows the Windows-form `path` in the file manager (see ShowInFileManager). An empty path, or one on
// no mapped drive, has no folder on this machine to show: nothing happens.
void ShowFileLocation(const platform::DriveMap& drives, const QString& path, QObject* context);

// Starts the submitter of the program directory with its one argument, without waiting for it. Whether
// it started is not looked at: a missing submitter is no error of the scanner's. Run as root, a submitter
// another user could have changed is not started: the reason is returned, to be shown.
std::optional<std::string> StartSubmitter(const std::filesystem::path& programDir, const QString& argument);

}  // namespace pexa::scanner
