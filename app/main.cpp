/*
 * Hands the command line to core::WinMain and returns its result as the exit code.
 */
#include "app/WinMain.h"

int main(int argc, char** argv) { return core::WinMain(argc, argv); }
