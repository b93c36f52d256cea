// Entry point of the POSIX program.
#include "runtime/posix/entry.h"

int main(int argc, char** argv)
{
    RunFromMain(argc, argv);
}
