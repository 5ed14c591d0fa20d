#pragma once

class QLabel;

namespace window::qt {

// Lets a screen reader read `label` as text and hear each new text as
// inserted text, not only as a changed name.
void MarkAsTip(QLabel* label);

}  // namespace window::qt
