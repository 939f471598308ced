#pragma once
// The programs' standard error box, for failures the user must see.

#include <QString>
#include <string_view>

class QWidget;

namespace pexa::qt {

// Waits until the user has closed the box.
void ShowError(QWidget* parent, const QString& text);

// Returns at once; the box stays in front of `parent` until the user closes it. For failures reported
// while work goes on behind the box.
void ShowErrorLater(QWidget* parent, const QString& text);

// The reason behind a failure whose box shows a fixed text, on standard error for whoever reads the
// program's log: "<program>: <what>: <reason>".
void LogFailure(std::string_view what, std::string_view reason);

}  // namespace pexa::qt
