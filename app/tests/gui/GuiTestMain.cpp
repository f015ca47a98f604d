// The GUI test program's entry: wx is started once for all tests (as the program's application
// object would: image handlers for XPM, PNG, JPEG and GIF), then GoogleTest runs them on the GUI
// thread. tests/gui/run-gui-tests starts it under Xvfb.

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

namespace
{
class GuiTestApp : public wxApp
{
public:
    bool OnInit() override
    {
        wxImage::AddHandler(new wxXPMHandler);
        wxImage::AddHandler(new wxPNGHandler);
        wxImage::AddHandler(new wxJPEGHandler);
        wxImage::AddHandler(new wxGIFHandler);
        // Scenarios run their own event loops; closing a test's last window ends nothing.
        SetExitOnFrameDelete(false);
        // Toolkit records outside a controller's life go to standard error, never into a
        // dialog that the next controller's log target would open.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        return true;
    }
};
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new GuiTestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "gui_tests: wx could not start (is there a display?)\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
