// Placeholder entry of the Tessary raw decoder until its decoding entry exists.
#include <cstdio>

int main()
{
    std::fputs("Tessary: raw decoding is not available in this build.\n", stderr);
    return 1;
}
