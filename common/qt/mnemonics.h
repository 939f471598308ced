#pragma once
// Keyboard mnemonics for a window whose captions are fixed texts: every button, check box and radio
// button with a caption is pressed by Alt and a letter of its caption, without a "&" written into the
// caption (the texts stay exactly as the product shows them). Letters are unique among the controls that
// are on the screen together: those outside any page, and those of one page; the letter is named in the
// control's tool tip and its accessible description.

class QWidget;

namespace pexa::qt {

// Gives the controls of `window` their mnemonics; called once its controls are made.
void GiveMnemonics(QWidget& window);

}  // namespace pexa::qt
