// Entry point of the Quorvel application.
#include <cstdio>

int main()
{
    std::fprintf(stderr,
                 "Quorvel: the window front end is not built yet; only the kernel and its tests exist.\n");
    return 1;
}
