/*
 * Passes the arguments and the console unit to run_dcv, returning its status.
 */
#include "dcv/dialog.h"

int main(int argc, char** argv) { return run_dcv(argc, argv, console_unit()); }
