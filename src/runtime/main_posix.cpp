// Entry point of the POSIX program.
#include "runtime/runtime_posix.h"

int main(int argc, char** argv)
{
    RunFromMain(argc, argv);
}
