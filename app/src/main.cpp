// The Kestrelix program: the application object starts the controller, whose start-up ends
// with the wizard on screen.

#include "Application/KestrelixApp.h"

wxIMPLEMENT_APP(KestrelixApp);
