// The application object's key filter: which key presses complete which chords, what is
// consumed, and that a letter typed into an editable field stays a letter.

#include "Harness.h"

#include "AppTestSupport.h"
#include "Application/KestrelixApp.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/textctrl.h>

using KxAppTest::FreshHome;
using KxGuiTest::TestController;

namespace
{

// Builds key events by hand and passes them straight to the application's filter, so no real
// keyboard is involved. The outcome shows in two places: the returned number, 1 for a consumed
// event and -1 for one passed on, and the chord names collected in the controller's FKeySequences.
// Chords are registered on the controller before the first key. A half-pressed chord is remembered
// from one event to the next, so the order of the events matters, even across cases.
struct Key
{
    int FModifiers;  // alt 1, control 2, shift 4, meta 8
    int FCode;
};

wxKeyEvent chordKey(wxEventType type, const Key& key, wxWindow* target)
{
    wxKeyEvent event(type);
    event.m_keyCode = key.FCode;
    // The modifiers are a bit mask: 6 is 2 + 4, control and shift together.
    event.SetAltDown(key.FModifiers & 1);
    event.SetControlDown(key.FModifiers & 2);
    // On macOS wxWidgets keeps the Ctrl key as a state of its own, while elsewhere both setters
    // mean the same key; the same bit goes to both so that they agree.
    event.SetRawControlDown(key.FModifiers & 2);
    event.SetShiftDown(key.FModifiers & 4);
    event.SetMetaDown(key.FModifiers & 8);
    // The filter can tell from this which window the key was meant for; the editable field is
    // recognised this way without having the focus.
    event.SetEventObject(target);
    return event;
}

Application::KeySequence makeChord(const std::string& name, int modifiers, std::vector<int> codes)
{
    Application::KeySequence sequence;
    sequence.FName = name;
    sequence.FModifiers = modifiers;
    sequence.FKeyCodes = std::move(codes);
    return sequence;
}

}  // namespace

TEST(KeyChordFilter, KeysCompleteTheirChordsAndCompletingOnesAreConsumed)
{
    FreshHome home("key-chords");
    TestController controller;
    controller.addKeySequence(makeChord("Options", 2, {'O'}));
    controller.addKeySequence(makeChord("ToggleHDD", 0, {'H'}));
    controller.addKeySequence(makeChord("Secret", 4, {'K', 'X'}));
    // Registered after ToggleHDD yet expected before it, which shows that names and not
    // registration decide the order.
    controller.addKeySequence(makeChord("AlsoH", 0, {'H'}));
    KxGuiTest::ScopedFrame frame;

    struct Case
    {
        const char* FWhat;
        std::vector<Key> FKeys;
        std::vector<std::string> FCompleted;  // in the order handled
        // Only the answer to the last key is compared; those to the keys before it are not
        // checked.
        int FLastAnswer;
    };
    const Case cases[] = {
        {"H completes both chords of H, in name order, consumed once", {{0, 'H'}}, {"AlsoH", "ToggleHDD"}, 1},
        {"Shift+H and Ctrl+H complete nothing", {{4, 'H'}, {2, 'H'}}, {}, -1},
        {"O without control is no command", {{0, 'O'}}, {}, -1},
        {"Ctrl+O", {{2, 'O'}}, {"Options"}, 1},
        {"Ctrl+Shift+O is not Ctrl+O", {{6, 'O'}}, {}, -1},
        {"a chord of two keys, other keys in between", {{4, 'K'}, {0, 'Q'}, {4, 'Z'}, {4, 'X'}}, {"Secret"}, 1},
        {"its first key alone completes nothing", {{4, 'K'}}, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        controller.FKeySequences.clear();
        // Neither 1 nor -1, so a case without keys could not pass by accident.
        int answer = 0;
        for (const Key& key : c.FKeys) {
            wxKeyEvent event = chordKey(wxEVT_KEY_DOWN, key, frame.FFrame);
            answer = KestrelixApp::filterKeyEvent(event);
        }
        EXPECT_EQ(answer, c.FLastAnswer);
        EXPECT_EQ(controller.FKeySequences, c.FCompleted);
    }
    // Finish the pending "Secret" so its state does not leak into the checks below.
    wxKeyEvent finish = chordKey(wxEVT_KEY_DOWN, {4, 'X'}, frame.FFrame);
    // The last case left Shift+K pressed, so this Shift+X completes "Secret".
    KestrelixApp::filterKeyEvent(finish);

    // Only key-down events count; other events pass.
    controller.FKeySequences.clear();
    // The same H as a key-down would complete two chords, so the event type alone makes the
    // difference here.
    for (wxEventType type : {wxEVT_KEY_UP, wxEVT_CHAR}) {
        wxKeyEvent event = chordKey(type, {0, 'H'}, frame.FFrame);
        EXPECT_EQ(KestrelixApp::filterKeyEvent(event), -1);
    }
    wxCommandEvent click(wxEVT_BUTTON);
    EXPECT_EQ(KestrelixApp::filterKeyEvent(click), -1);
    EXPECT_TRUE(controller.FKeySequences.empty());
}

TEST(KeyChordFilter, ALetterTypedIntoAnEditableFieldIsThatLetter)
{
    FreshHome home("key-chords-text");
    TestController controller;
    controller.addKeySequence(makeChord("ToggleHDD", 0, {'H'}));
    KxGuiTest::ScopedFrame frame;
    auto* editable = new wxTextCtrl(frame.FFrame, wxID_ANY);
    auto* readOnly = new wxTextCtrl(frame.FFrame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);

    wxKeyEvent typed = chordKey(wxEVT_KEY_DOWN, {0, 'H'}, editable);
    EXPECT_EQ(KestrelixApp::filterKeyEvent(typed), -1);
    EXPECT_TRUE(controller.FKeySequences.empty());

    // The focus counts too (a key event may come from the field's inner widget).
    frame.FFrame->Show();
    editable->SetFocus();
    // Focus changes arrive through the event loop, so it has to run before FindFocus is asked.
    KxGuiTest::pumpEvents(50);
    // A desktop may withhold the focus; the event is aimed at the frame, so without a focused
    // field the H would rightly complete its chord.
    if (wxWindow::FindFocus() == editable) {
        wxKeyEvent fromFrame = chordKey(wxEVT_KEY_DOWN, {0, 'H'}, frame.FFrame);
        EXPECT_EQ(KestrelixApp::filterKeyEvent(fromFrame), -1);
        EXPECT_TRUE(controller.FKeySequences.empty());
    }

    // A field the user cannot type into is no reason to ignore the chord.
    readOnly->SetFocus();
    // Lets the focus leave the editable field, which would otherwise still hold the chord back.
    KxGuiTest::pumpEvents(50);
    wxKeyEvent onReadOnly = chordKey(wxEVT_KEY_DOWN, {0, 'H'}, readOnly);
    EXPECT_EQ(KestrelixApp::filterKeyEvent(onReadOnly), 1);
    EXPECT_EQ(controller.FKeySequences, std::vector<std::string>{"ToggleHDD"});
}

TEST(KeyChordFilter, WithoutAControllerOrChordsEverythingPasses)
{
    KxGuiTest::ScopedFrame frame;
    // One event serves both checks: first with no controller alive, then with one that has no
    // chords.
    wxKeyEvent event = chordKey(wxEVT_KEY_DOWN, {0, 'H'}, frame.FFrame);
    EXPECT_EQ(KestrelixApp::filterKeyEvent(event), -1);
    FreshHome home("key-chords-none");
    TestController controller;
    EXPECT_EQ(KestrelixApp::filterKeyEvent(event), -1);
}
