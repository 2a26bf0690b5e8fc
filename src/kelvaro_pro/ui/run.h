#pragma once

namespace kelvaro_pro {

// Configures logging, builds the main window and runs the event loop until the
// window is destroyed. argc/argv are only handed to Qt; nothing is read from them.
int run(int argc, char** argv);

}  // namespace kelvaro_pro
