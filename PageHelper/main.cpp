// ovelle-pages: the helper process in which Ovelle opens, draws and decodes every scan, under
// the limits the system holds it to (Scan/PageHelper.h). Ovelle starts it with its end of a
// socket as descriptor 3; it is not a program to run by hand.

#include "Serving.h"

#include "Scan/PageWire.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--serve") == 0)
        return PageServing::serve(PageWire::zygoteSocket);
    std::fputs("ovelle-pages reads scans for Ovelle, which starts it itself.\n", stderr);
    return 2;
}
