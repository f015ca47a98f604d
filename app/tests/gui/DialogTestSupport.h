#pragma once
// What the dialog tests share: a controller whose translations come from a test folder (English
// with the German test translations of tests/lng), and the user's clicks and keys.

#include "Harness.h"

#include "Translation/TranslationManager.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace KxDialogTest
{

/// A folder (made while a controller runs) with the program's English texts and functions.lua and the named test translations
/// ("de", "de_de") of tests/lng.
inline std::filesystem::path translationFolder(const std::string& name, const std::vector<std::string>& extra)
{
    namespace fs = std::filesystem;
    const fs::path folder = KxTest::workDir() / ("lng-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path program = fs::path(Application::Controller::instance()->getApplicationResourcePath()) / "lng";
    for (const char* file : {"en.lng", "functions.lua"})
        fs::copy_file(program / file, folder / file);
    for (const std::string& file : extra)
        fs::copy_file(KxTest::testSourceDir() / "lng" / (file + ".lng"), folder / (file + ".lng"));
    return folder;
}

/// The test controller of the layer with its translations replaced.
template <class Base = Application::GUIController>
class TranslatedController : public KxGuiTest::TestControllerOf<Base>
{
public:
    /// The translations of the folder, with the id current (none for an empty id), the version
    /// variables set as the controller sets them.
    void useTranslations(const std::filesystem::path& folder, const std::string& id)
    {
        auto manager = std::make_unique<Translation::TranslationManager>(this);
        ASSERT_TRUE(manager->startup(folder.string(), false)) << folder;
        if (!id.empty()) {
            ASSERT_TRUE(manager->setLanguage(id)) << id;
        }
        manager->FGlobalVariables.assign("ShortAppVersion", this->getShortVersion());
        manager->FGlobalVariables.assign("LongAppVersion", this->getLongVersion());
        this->closeTranslations();
        this->FTranslationManager = std::move(manager);
        this->translationsChanged();
    }
};

/// The button's click as wx delivers it.
inline void click(wxWindow* control, wxEventType type = wxEVT_BUTTON)
{
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    control->ProcessWindowEvent(event);
}

/// A key typed on the X server's keyboard, with the pointer over the window so that it has the
/// input focus even without a window manager. It lets wx handle events meanwhile: call it from
/// a modal() step of a scenario, never from a step(), which such handling would run again.
inline void typeKey(wxWindow* window, int keyCode, int modifiers = wxMOD_NONE)
{
    wxUIActionSimulator simulator;
    simulator.MouseMove(window->GetScreenRect().GetPosition() + wxPoint(10, 10));
    KxGuiTest::pumpEvents(50);
    simulator.Char(keyCode, modifiers);
    KxGuiTest::pumpEvents(50);
}

/// Escape as the toolkit hands it to a dialog that has the keyboard: a window manager gives a
/// modal dialog the keyboard; under the bare test server another window may keep it.
inline void pressEscape(wxWindow* dialog)
{
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(dialog);
    dialog->ProcessWindowEvent(key);
}

/// How many lines of the debug log hold the text.
inline int countLogLines(const std::filesystem::path& log, const std::string& text)
{
    int count = 0;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

}  // namespace KxDialogTest
