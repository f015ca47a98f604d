#pragma once
// What the wizard asks of each of its pages: load the skin and set the texts (again after a
// change of language).

#include <wx/panel.h>

class WizardPage : public wxPanel
{
public:
    virtual void updateGraphics() = 0;
    virtual void updateTexts() = 0;
};
