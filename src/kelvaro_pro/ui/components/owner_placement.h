#pragma once
// Where a secondary window opens: centred on the window that owns it, and wholly inside the
// screen's available area even when the owner reaches past the screen's edge.

class QWidget;

namespace kelvaro_pro::ui {

// Moves `window` (a top-level window whose parent widget lies in its owner) so that it is
// centred on its owner's window, then inside the available area of the screen under the
// owner's centre (the primary screen when the centre lies on none). Without an owner it is
// centred on the primary screen.
void centre_on_owner(QWidget* window);

}  // namespace kelvaro_pro::ui
