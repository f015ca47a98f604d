// The Kestrelix program: the wx application object, which builds the controller and shows the
// first window; closing that window ends the program.

#include "Application/GUIController.h"
#include "UI/WindowPlaceholder.h"

#include <wx/app.h>
#include <wx/image.h>

namespace
{

class KestrelixApp : public wxApp
{
public:
    bool OnInit() override
    {
        wxImage::AddHandler(new wxXPMHandler);
        wxImage::AddHandler(new wxPNGHandler);
        wxImage::AddHandler(new wxJPEGHandler);
        wxImage::AddHandler(new wxGIFHandler);
        FController = std::make_unique<Application::GUIController>();
        FController->initialize();
        auto* window = new WindowPlaceholder(nullptr);
        window->Show();
        return true;
    }

    int OnExit() override
    {
        FController.reset();
        return wxApp::OnExit();
    }

    bool OnExceptionInMainLoop() override
    {
        Application::GUIController::endOnEscapedOEMError();
        return false;
    }

    void OnUnhandledException() override { Application::GUIController::endOnEscapedOEMError(); }

private:
    std::unique_ptr<Application::GUIController> FController;
};

}  // namespace

wxIMPLEMENT_APP(KestrelixApp);
