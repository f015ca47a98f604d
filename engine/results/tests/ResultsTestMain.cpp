// Bitmaps need wx started with a display (the tests run under xvfb-run).

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>

#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("KX_TEST_DEBUG_LOG"))
        Log::globalThreshold.store(Log::llInfo);
    // A GUI application object, so that GTK opens the display that bitmaps and device contexts
    // draw through.
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "wx could not start (no display?)\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
