// Build tool: writes the silence templates into the folder given as its only argument.
#include <cstdio>

#include "base/StringConversions.h"
#include "kernel/silence/SilenceTemplates.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    if (!SilenceTemplates::WriteAll(UTF82WSTR(argv[1])))
    {
        std::fprintf(stderr, "%s: cannot write the templates into %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
