// The end-user agreement on a real window: which language's text it shows, OK only while the
// box is checked, its two results, the privacy link opened through the desktop while the
// dialog stays open, and branded data without the fallback text or the address.

#include "DialogTestSupport.h"

#include "AppTestSupport.h"
#include "UI/DialogLicense.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/html/htmlwin.h>
#include <wx/hyperlink.h>

using KxAppTest::FreshHome;
using KxDialogTest::click;
using KxGuiTest::Scenario;

namespace
{
using LicenseController = KxDialogTest::TranslatedController<>;

// Sends the control's own link event by hand, carrying the URL the control holds, so no mouse is
// involved. ProcessWindowEvent() runs the handlers before it returns, so the recorded requests can
// be checked on the next line.
void clickLink(DialogLicense& dialog)
{
    wxHyperlinkEvent event(dialog.FLinkPrivacy, dialog.FLinkPrivacy->GetId(), dialog.FLinkPrivacy->GetURL());
    dialog.FLinkPrivacy->ProcessWindowEvent(event);
}

// wxCheckBox::SetValue() sends no event, so the event follows by hand. The value has to be set
// first: a handler that reads the box would otherwise see the old state and leave OK as it was.
void setAccepted(DialogLicense& dialog, bool accepted)
{
    dialog.FCheckAccept->SetValue(accepted);
    click(dialog.FCheckAccept, wxEVT_CHECKBOX);
}

/// Shows the agreement; the check sees it open and ends it (or the scenario cancels it).
int runAgreement(const std::function<void(DialogLicense&)>& check)
{
    DialogLicense dialog(nullptr, wxID_ANY, "DialogLicense", wxDefaultPosition, wxSize(500, 400));
    // -1 means the dialog is still running; wxID_OK and wxID_CANCEL both differ from it, so the
    // last wait ends only once ShowModal() has returned.
    int result = -1;
    Scenario("agreement")
        .modal("show", [&] { result = dialog.ShowModal(); })
        .waitFor("open", [] { return KxGuiTest::findDialog("DialogLicense") != nullptr; })
        .step("check", [&] { check(dialog); })
        .waitFor("closed", [&] { return result != -1; })
        .run();
    return result;
}
}  // namespace

TEST(DialogLicense, TextOfTheLanguageWithItsCountryThenTheLanguageThenEnglish)
{
    FreshHome home("agreement-choice");
    KxAppTest::setResourceOverride(KxAppTest::readBytes(KxAppTest::testOEMFile("dialogs-agreement")));
    LicenseController controller;
    struct Case
    {
        const char* FTranslation;
        const char* FKey;
    };
    // Names are written with a slash, keys with a hyphen. de/de finds de-de; de/at has no text of
    // its own and drops to de; it/it has neither and ends at en, as the empty name does.
    const Case cases[] = {
        {"de/de", "de-de"}, {"de/at", "de"}, {"de", "de"}, {"fr/fr", "fr"},  // fr is a string: an empty page
        {"it/it", "en"},    {"it", "en"},    {"", "en"},   {"en", "en"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DialogLicense::chooseTextKey(c.FTranslation), c.FKey) << c.FTranslation;

    struct Shown
    {
        const char* FTranslation;
        const char* FPage;
    };
    const Shown shown[] = {
        {"de/de", "Vereinbarung für Deutschland"},
        {"de", "Vereinbarung auf Deutsch"},
        {"en", "Kestrelix end-user agreement"},
        {"", "Kestrelix end-user agreement"},
    };
    const std::filesystem::path folder = KxDialogTest::translationFolder("agreement", {"de", "de_de"});
    // One controller serves every row, each switching the language before a new dialog is built.
    // The empty name must give the same English page as en.
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.FTranslation);
        controller.useTranslations(folder, s.FTranslation);
        const int result = runAgreement([&](DialogLicense& dialog) {
            // EXPECT rather than ASSERT: a failure must not return from the check before the click
            // that ends the modal loop. Only the start of the page is compared, as UTF-8 because
            // of the umlaut.
            EXPECT_TRUE(dialog.FHtmlAgreement->ToText().Strip(wxString::both).StartsWith(wxString::FromUTF8(s.FPage)))
                << dialog.FHtmlAgreement->ToText();
            click(dialog.FButtonCancel);
        });
        EXPECT_EQ(result, wxID_CANCEL);
    }
}

TEST(DialogLicense, OKNeedsTheBoxAndTheLinkOpensTheTranslatedAddress)
{
    FreshHome home("agreement-accept");
    LicenseController controller;
    controller.useTranslations(KxDialogTest::translationFolder("accept", {"de"}), "en");
    auto& requests = controller.scripted().FRequests;
    const int result = runAgreement([&](DialogLicense& dialog) {
        EXPECT_EQ(dialog.GetId(), 11200);
        EXPECT_EQ(dialog.GetParent(), nullptr);
        EXPECT_FALSE(dialog.HasFlag(wxCLOSE_BOX));
        EXPECT_EQ(dialog.FCheckAccept->GetLabel(), "I accept the agreement");
        EXPECT_FALSE(dialog.FButtonOK->IsEnabled());
        setAccepted(dialog, true);
        EXPECT_TRUE(dialog.FButtonOK->IsEnabled());
        setAccepted(dialog, false);
        EXPECT_FALSE(dialog.FButtonOK->IsEnabled());

        // English has no translated address: the OEM one.
        clickLink(dialog);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].FKind, "open");
        EXPECT_EQ(requests[0].FText, "https://kestrelix.example.org/privacy");
        // Close() returns false when the close event is vetoed, so neither the link nor a close
        // request has ended the agreement.
        EXPECT_FALSE(dialog.Close());
        EXPECT_TRUE(dialog.IsModal());

        setAccepted(dialog, true);
        click(dialog.FButtonOK);
    });
    EXPECT_EQ(result, wxID_OK);

    // German translates the address; the dialog stays open after the click.
    controller.useTranslations(KxDialogTest::translationFolder("accept", {"de"}), "de");
    // Drops the request of the English run, so that size 1 and index 0 below refer to the German
    // click.
    requests.clear();
    const int cancelled = runAgreement([&](DialogLicense& dialog) {
        clickLink(dialog);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].FText, "https://kestrelix.example.org/de/datenschutz");
        EXPECT_TRUE(dialog.IsModal());
        click(dialog.FButtonCancel);
    });
    EXPECT_EQ(cancelled, wxID_CANCEL);
}

TEST(DialogLicense, WithoutTheFallbackTextOrTheAddressAnEmptyPageAndNoOpen)
{
    FreshHome home("agreement-bare");
    KxAppTest::setResourceOverride(KxAppTest::readBytes(KxAppTest::testOEMFile("dialogs-bare")));
    LicenseController controller;
    const int result = runAgreement([&](DialogLicense& dialog) {
        EXPECT_EQ(dialog.FHtmlAgreement->ToText(), "");
        // The click is sent all the same; with no address configured it must record no request at
        // all.
        clickLink(dialog);
        EXPECT_TRUE(controller.scripted().FRequests.empty());
        click(dialog.FButtonCancel);
    });
    EXPECT_EQ(result, wxID_CANCEL);
    // The missing text and the missing address are each logged under their setting's name, and
    // once only.
    EXPECT_EQ(KxDialogTest::countLogLines(home.debugLog(), "Settings/LicenseText/en"), 1);
    EXPECT_EQ(KxDialogTest::countLogLines(home.debugLog(), "Settings/PrivacyLink"), 1);
}
