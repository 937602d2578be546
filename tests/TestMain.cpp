/*
 * Hands the command line to runTestsWithTemporaryHome and returns its result.
 */
#include "RunWithTemporaryHome.h"

int main (int argc, char** argv)
{
    return runTestsWithTemporaryHome (argc, argv, "vt-tests-home");
}
