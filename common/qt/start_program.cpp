/*
 * Converts a program path and its arguments to byte strings in the encoding of local file names,
 * then has the platform layer start it.
 */
#include "common/qt/start_program.h"

#include <QFile>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace pexa::qt {

bool StartProgram(const QString& program, const QStringList& arguments) {
  std::vector<std::string> texts;
  for (const QString& argument : arguments) {
    texts.push_back(QFile::encodeName(argument).toStdString());
  }
  return platform::StartIndependent(QFile::encodeName(program).toStdString(), texts);
}

}  // namespace pexa::qt
