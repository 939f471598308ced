/*
 * Turns the lines of a search list into menu captions and web addresses, shows files in the
 * desktop's file manager and starts the submitter. The list is read as pairs, a caption line
 * followed by its address prefix, and the caption and address code both depend on that layout. A
 * Windows-form path is mapped to a native one before the D-Bus request, whose reply arrives later
 * through the event loop. No state is kept between calls.
 */
#include "scanner/window/result_actions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>

#include "platform/child_process.h"
#include "scanner/engine/hand_off.h"

namespace pexa::scanner {
namespace {

constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kFileManagerInterface = "org.freedesktop.FileManager1";

QString NativeText(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString Line(const database::OrderedList& list, std::size_t index) {
  return QString::fromStdString(list.at(index));
}

}  // namespace

QStringList SearchCaptions(const database::OrderedList& searchList) {
  QStringList captions;
  // Captions sit on the even indexes. A list of three lines gives two captions, yet engine 2 has
  // no address, since its prefix would be index 3.
  for (std::size_t line = 0; line < std::size_t{2} * kSearchEngines && line < searchList.size(); line += 2) {
    captions.append(Line(searchList, line));
  }
  return captions;
}

QString SearchFileName(const QString& path) {
  // Without a separator both searches give -1, so the whole text is kept. For "C:\Temp\a.exe" the
  // backslash at 7 wins over the colon at 1, leaving "a.exe".
  const qsizetype separator = std::max(path.lastIndexOf('\\'), path.lastIndexOf(':'));
  return path.mid(separator + 1);
}

std::optional<QUrl> SearchAddress(const database::OrderedList& searchList, int engine, const QString& path) {
  if (engine < 1 || engine > kSearchEngines) {
    return std::nullopt;
  }
  // Engines count from 1 and list indexes from 0: engine 1 reads index 1, engine 4 reads index 7.
  const auto prefixLine = static_cast<std::size_t>(2 * engine - 1);
  if (prefixLine >= searchList.size()) {
    return std::nullopt;
  }
  const QByteArray term = QUrl::toPercentEncoding(SearchFileName(path));
  return QUrl(Line(searchList, prefixLine) + QString::fromLatin1(term));
}

void OpenSearch(const database::OrderedList& searchList, int engine, const QString& path) {
  if (const std::optional<QUrl> address = SearchAddress(searchList, engine, path)) {
    QDesktopServices::openUrl(*address);
  }
}

void ShowFileLocation(const platform::DriveMap& drives, const QString& path, QObject* context) {
  if (path.isEmpty()) {
    return;
  }
  if (const auto native = drives.ToNative(path.toStdString())) {
    ShowInFileManager(QDBusConnection::sessionBus(), *native, context);
  }
}

void ShowInFileManager(const QDBusConnection& bus, const std::filesystem::path& file, QObject* context) {
  const QUrl folder = QUrl::fromLocalFile(NativeText(file.parent_path()));
  if (!bus.isConnected()) {
    QDesktopServices::openUrl(folder);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath,
                                                     kFileManagerInterface, "ShowItems");
  const QString uri = QString::fromLatin1(QUrl::fromLocalFile(NativeText(file)).toEncoded());
  call << QStringList{uri} << QString();
  // The file manager may take its time to start; the window must not wait for it meanwhile.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
  // With `context` as receiver the handler cannot run once that object is gone; the watcher is its
  // child and goes with it. `folder` is captured by value because the reply comes after this
  // function has returned.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [folder](QDBusPendingCallWatcher* finished) {
                     if (finished->isError()) {
                       QDesktopServices::openUrl(folder);
                     }
                     // The watcher is still emitting its signal here, so its deletion waits for
                     // the event loop.
                     finished->deleteLater();
                   });
}

std::optional<std::string> StartSubmitter(const std::filesystem::path& programDir, const QString& argument) {
  std::string failure;
  const std::filesystem::path submitter = programDir / kSubmitterProgram;
  std::error_code error;
  // The file is looked for only after a failed start, so a reason is returned just when the
  // submitter exists but did not start. An error while looking counts as missing and does not
  // throw.
  if (platform::StartDetached(submitter, {argument.toStdString()}, &failure) ||
      !std::filesystem::exists(submitter, error)) {
    return std::nullopt;
  }
  return failure;
}

}  // namespace pexa::scanner
