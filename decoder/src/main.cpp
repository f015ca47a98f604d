// Tessary: decodes camera-raw photos for Kestrelix, which starts it as a child process per
// picture and reads the picture from its standard output. Its options and output follow
// dcraw's; picture data requested with -c goes to standard output even when that is a
// terminal.
//
// A file damaged enough to make the decoder fault must not leave a hung or crashed child
// behind: processor faults end the process at once with status 1, and so does an exception
// escaping the decoder. Otherwise the status is 0 whatever the decoder answered: the parent
// judges a decode by what it reads.

#include "Decoder.h"
#include "Options.h"

#include <omp.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{

constexpr int kFaultStatus = 1;

// The fault handlers run on a stack of their own, so that a stack overflow is caught too.
alignas(16) char gAlternateStack[1 << 16];

extern "C" void onFault(int)
{
    ::_exit(kFaultStatus);
}

void installFaultGuard()
{
    stack_t stack{};
    stack.ss_sp = gAlternateStack;
    stack.ss_size = sizeof gAlternateStack;
    (void)::sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_handler = onFault;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Handlers belong to the process, so the decoder's worker threads are covered as well.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        (void)::sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    installFaultGuard();
    // One decoder runs per picture, often beside others and the program that started it:
    // worker threads would only compete with them.
    omp_set_num_threads(1);
    if (argc <= 1) {
        Tessary::printUsage(argv[0]);
        return 0;
    }
    try {
        Tessary::Options options;
        if (!Tessary::parseOptions(argc, argv, options))
            return 0;
        for (const std::string& file : options.FFiles)
            Tessary::processFile(options, file);
    } catch (...) {
        std::fflush(stdout);
        ::_exit(kFaultStatus);
    }
    return 0;
}
