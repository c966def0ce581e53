// Stands in for Prism Launcher, the official launcher and CurseForge (copied to their
// executables' names): records its command line and ends. A program without a console, as
// theirs are, so starting it shows no console window.
#include "standin_log.hpp"

int main() { return wyvern::standin::append_run(wyvern::standin::arguments()) ? 0 : 1; }
