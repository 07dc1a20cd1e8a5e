#include "stratafit/session/driver.h"

int main() { return run_stratafit(); }
