// Launcher: hands over to the package's entry point.
#include "kelvaro_pro/ui/run.h"

int main(int argc, char** argv) { return kelvaro_pro::run(argc, argv); }
