// ovelle-pages: the helper process in which Ovelle draws PDF pages and decodes large pictures,
// under the limits the system holds it to (Scan/PageHelper.h). Ovelle starts it with its end of
// a socket as descriptor 3; it is not a program to run by hand.

#include "Scan/PageHelper.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--serve") == 0)
        return PageHelper::serve(3);
    std::fputs("ovelle-pages draws PDF pages and decodes pictures for Ovelle, which starts it itself.\n", stderr);
    return 2;
}
