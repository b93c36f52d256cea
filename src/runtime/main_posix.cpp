// Entry point of the POSIX program.
#include "runtime/runtime_posix.h"

int main(int argc, char** argv)
{
    return RunFromMain(argc, argv);
}
