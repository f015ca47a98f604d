// Placeholder entry of the Kestrelix program until the application subsystems exist.
#include <cstdio>

int main()
{
    std::puts("Kestrelix " KX_VERSION_LONG ": the program is still being built.\n"
              "What runs today: the libraries and their tests (tools/run-tests).");
    return 0;
}
