/*
 * Passes the arguments to runTolvane and exits with its result.
 */
#include "Program.h"

int main(int argc, char** argv)
{
    return Tolvane::runTolvane(argc, argv);
}
