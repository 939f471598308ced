#pragma once
// Starting another of the product's programs from a window: no shell, nobody waits for it, and it
// inherits none of the window's descriptors but the standard streams (a web engine's zygote sockets and
// shared memory among them, which would keep the engine's helpers alive for as long as it runs).

#include <QString>
#include <QStringList>

namespace pexa::qt {

// Whether the program was started.
bool StartProgram(const QString& program, const QStringList& arguments);

}  // namespace pexa::qt
