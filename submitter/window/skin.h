#pragma once
// The submitter's look: the product's style sheet and icon.

class QApplication;

namespace pexa::submitter {

void ApplySkin(QApplication& application);

}  // namespace pexa::submitter
