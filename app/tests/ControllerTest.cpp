// The controller's base layer: paths and path variables, start-up failures, where the OEM data
// comes from, user values over OEM defaults, the debug log, listeners, the language choice and a
// start as root on behalf of a user.

#include "Application/Controller.h"
#include "Application/ControllerEventHandler.h"
#include "Application/ControllerSingleInstance.h"

#include "AppTestSupport.h"
#include "Configuration/Group.h"
#include "Log/LogDispatcherFile.h"
#include "Log/LogDispatcherHold.h"
#include "OEM/OEMData.h"
#include "Platform/FileSystem.h"
#include "Platform/SystemInfo.h"
#include "Translation/TranslationManager.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Application::Controller;
using KxAppTest::FreshHome;

namespace
{
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// The base layer with its search folders open to the test.
class TestController : public Controller
{
public:
    // Returns the list by reference, so a test can replace the folders on a live controller and
    // the next findFile or findFolder uses them.
    std::vector<std::wstring>& searchFolders() { return FSearchFolders; }
};

// Cuts the path just after its last slash, so the result ends with "/": "/a/b/app_tests" gives
// "/a/b/". The path tests compare against this form and append names to it directly. The check is
// an EXPECT because an ASSERT cannot be used in a function that returns a value.
std::string programFolder()
{
    std::string path;
    EXPECT_EQ(Platform::executablePath(path), 0);
    return path.substr(0, path.rfind('/') + 1);
}

/// A copy of this test program in a folder of its own, with what the test puts beside it, so
/// that a child started from there sees that folder as its program folder.
fs::path copyOfThisProgram(const std::string& name)
{
    // The name picks the folder, and the next step empties it, so two tests that use the same name
    // would wipe each other's copy.
    const fs::path folder = KxTest::workDir() / "programs" / name;
    // Leftovers of an earlier run must go first: copy_file fails on an existing target, and an old
    // OEM file or lng folder beside the program would change what the child finds.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string self;
    EXPECT_EQ(Platform::executablePath(self), 0);
    // The copy has to be called app_tests, since runCopy starts it by that name.
    fs::copy_file(self, folder / "app_tests");
    return folder;
}

// Runs one child test in the copied program and returns its exit code and output. The command has
// the form: cd <start folder> && env KX_APP_TEST_CHILD=1 NAME=value ... <folder>/app_tests <gtest
// options>. The entries are added to the environment the child inherits, so a home set up by the
// parent applies there too, unless an entry replaces it.
KxAppTest::ChildResult runCopy(const fs::path& folder, const std::string& test, const std::vector<std::string>& environment,
                               const fs::path& startIn = {})
{
    // Appended piece by piece: GCC 12 warns falsely about "literal" + string here.
    std::string command = "cd ";
    // The start folder is the program's own unless the caller names another. Because the cd comes
    // first, a relative program folder would be looked up from there, so pass an absolute one.
    command += KxTest::shellQuote((startIn.empty() ? folder : startIn).string());
    // With "&&" a failed cd ends the command with an error instead of running the child in the
    // wrong folder.
    command += " && env KX_APP_TEST_CHILD=1";
    for (const std::string& entry : environment)
        command.append(" ").append(KxTest::shellQuote(entry));
    command.append(" ").append(KxTest::shellQuote((folder / "app_tests").string()));
    // The child tests carry the DISABLED_ prefix, so an ordinary run passes over them; the first
    // option lifts that and the filter limits the run to the one asked for. Standard error is
    // joined to the output because the start-up messages go there.
    command.append(" --gtest_also_run_disabled_tests --gtest_filter=").append(KxTest::shellQuote(test)).append(" 2>&1");
    const KxTest::CommandResult run = KxTest::runCommand(command);
    return {run.FExitCode, run.FOutput};
}

/// The child tests below construct a controller as the environment and the OEM resource of
/// their parent test set up; KX_TEST_RESOURCE names a block file ("none": no resource).
void installChildResource()
{
    // Three cases: without the variable the resource stays as it is, "none" installs an empty
    // block, and another value is read as a file. It has to run before the controller is
    // constructed, as the OEM data is read then.
    if (const char* resource = std::getenv("KX_TEST_RESOURCE"))
        KxAppTest::setResourceOverride(std::string(resource) == "none" ? std::vector<uint8_t>()
                                                                        : KxAppTest::readBytes(resource));
}
}  // namespace

// ---- Children: each ends the process or reports through its output --------------------

TEST(ControllerChild, DISABLED_Start)
{
    // The override must stand before the next line constructs the controller; set later, it would
    // not affect which OEM data this start uses.
    installChildResource();
    TestController controller;
    controller.initialize();
    // Reached only when the start succeeded, because a failed one ends the process with exit code
    // 1. Parent tests search the output for this text, for example "started: fr/fr", so its
    // wording is part of their checks.
    std::printf("started: %s\n", controller.getTranslationManager()->currentLanguage().c_str());
    if (const char* value = std::getenv("KX_TEST_SET_VALUE"))
        controller.getConfiguration()->value("Test/Child")->setString(value);
    // This has to come after the controller has set up its store and while it is still alive, so
    // that only the final save meets the obstacle.
    if (std::getenv("KX_TEST_BLOCK_SAVE")) {
        // A file where the store's folder was: the save at the end cannot write.
        const fs::path folder = controller.getUserHomePath() + "/.config/Kestrelix";
        // The folder is moved away because a plain file cannot be written over a directory. With a
        // file in that place no path below it can be opened, which holds for root as well, unlike
        // a folder that merely lacks write permission.
        fs::rename(folder, folder.string() + ".moved");
        KxAppTest::writeText(folder, "in the way");
    }
}

// ---- Paths --------------------------------------------------------------------------------

TEST(Controller, AnInstalledProgramFindsItsDataAndHelpersFromItsOwnFolder)
{
    // Neither libexec nor lib is created below usr, yet both are expected as results: the data
    // folder alone decides whether the program counts as installed, and the helper path is then
    // derived without a check that it exists.
    const fs::path root = KxTest::workDir() / "install-folders";
    fs::remove_all(root);
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "usr/share/kestrelix");
    fs::create_directories(root / "build/app");
    fs::create_directories(root / "odd/bin");
    KxAppTest::writeText(root / "odd/share", "a file where the data folder would be");
    const std::string top = root.string();
    const struct
    {
        const char* FLabel;
        std::string FProgram, FData, FHelpers;
        std::string FResources, FHelperFolder;
    } cases[] = {
        {"installed", top + "/usr/bin/", "../share/kestrelix", "../libexec/kestrelix", top + "/usr/share/kestrelix/",
         top + "/usr/libexec/kestrelix/"},
        {"helpers in lib", top + "/usr/bin/", "../share/kestrelix", "../lib/kestrelix", top + "/usr/share/kestrelix/",
         top + "/usr/lib/kestrelix/"},
        {"build tree", top + "/build/app/", "../share/kestrelix", "../libexec/kestrelix", top + "/build/app/",
         top + "/build/app/"},
        {"data path is a file", top + "/odd/bin/", "../share", "../libexec/kestrelix", top + "/odd/bin/",
         top + "/odd/bin/"},
    };
    // From ".../usr/bin/" and "../share/kestrelix" comes ".../usr/share/kestrelix/": the ".." is
    // resolved and a slash ends the path. For ".../build/app/" the data folder would be
    // ".../build/share/kestrelix", which does not exist, so resources and helpers both fall back
    // to the program folder.
    for (const auto& c : cases) {
        const Controller::InstallFolders folders = Controller::findInstallFolders(c.FProgram, c.FData, c.FHelpers);
        EXPECT_EQ(folders.FResources, c.FResources) << c.FLabel;
        EXPECT_EQ(folders.FHelpers, c.FHelperFolder) << c.FLabel;
    }
}

TEST(Controller, PathsOfTheProgramTheStartAndTheUser)
{
    // Declared before the controller here and in the other tests: the controller must start with
    // the fresh home in place, and, as locals are destroyed in reverse order, it also ends before
    // that home does.
    FreshHome home("paths");
    TestController controller;
    const std::string folder = programFolder();
    EXPECT_EQ(controller.getApplicationExecutablePath(), folder);
    EXPECT_EQ(controller.getApplicationRootPath(), folder);
    EXPECT_EQ(controller.getApplicationResourcePath(), folder);  // no ../share/kestrelix here
    EXPECT_EQ(controller.getExecutableName(), "app_tests");
    EXPECT_EQ(controller.getExecutablePathName(), folder + "app_tests");
    EXPECT_EQ(controller.getStartupPath(), Platform::currentDirectory() + "/");
    // The user paths carry no slash at the end, unlike the program and start-up paths above. Code
    // that appends to them must bring its own, as the child test does with "/.config/Kestrelix".
    EXPECT_EQ(controller.getUserHomePath(), home.home().string());
    EXPECT_EQ(controller.getUserDataPath(), (home.home() / ".local/share").string());
    EXPECT_EQ(controller.getAppUserDataPath(), (home.home() / ".local/share/kestrelix").string());
    // The folder must already exist after construction, not just be named.
    EXPECT_TRUE(fs::is_directory(controller.getAppUserDataPath()));
    EXPECT_EQ(controller.getShortVersion(), "0.1");
    EXPECT_EQ(controller.getLongVersion(), "0.1.0.0");
    Platform::KernelInfo kernel;
    ASSERT_EQ(Platform::kernelInfo(kernel), 0);
    EXPECT_EQ(controller.getOSVersion(), Platform::versionFromRelease(kernel.FRelease));
}

TEST(Controller, PathVariables)
{
    FreshHome home("variables");
    TestController controller;
    const std::string exe = controller.getApplicationExecutablePath();
    struct Case
    {
        std::string FText;
        std::string FExpanded;
    };
    // Built after the controller, since several expectations are put together from its paths. In
    // "%FOO%%EXENAME%" the name FOO is unknown and stays, its closing "%" and the next one enclose
    // an empty name that stays too, and that next "%" then opens EXENAME, which leaves "%FOO%"
    // before "app_tests".
    const Case cases[] = {
        {"%APPEXEPATH%data", exe + "data"},
        {"%FOO%%EXENAME%", "%FOO%app_tests"},
        {"%FOO%EXENAME%", "%FOO" + std::string("app_tests")},  // the unknown name's "%" opens the next
        {"100% sure", "100% sure"},
        {"%%", "%%"},
        {"%exename%", "%exename%"},  // names compare with case
        {"%DEBUGBASEPATH%", "%DEBUGBASEPATH%"},
        {"%USERHOMEPATH%/x %APPUSERDATAPATH%", home.home().string() + "/x " + controller.getAppUserDataPath()},
        {"%EXENAMEPATH%", exe + "app_tests"},
        {"%STARTUPPATH%%APPRESOURCEPATH%%APPROOTPATH%",
         controller.getStartupPath() + controller.getApplicationResourcePath() + controller.getApplicationRootPath()},
        {"%USERDATAPATH%", controller.getUserDataPath()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(controller.expandPathVariables(c.FText), c.FExpanded) << c.FText;
}

TEST(Controller, FindFileAndFolderGoThroughTheSearchFoldersInOrder)
{
    FreshHome home("search");
    TestController controller;
    EXPECT_TRUE(controller.findFile("Tessary").empty());  // no search folders
    const fs::path first = home.home() / "first";
    const fs::path second = home.home() / "second";
    // Driveward is a folder in the first place and a file in the second, so a search must look at
    // the kind of entry and not only at the name: findFile passes over the first and ends at the
    // second, while findFolder stops at the first.
    fs::create_directories(first / "Driveward");
    KxAppTest::writeText(second / "Driveward", "a file");
    KxAppTest::writeText(second / "Tessary", "a file");
    // One entry ends with a slash and the other does not. The expected paths have a single
    // separator in both cases, so either form is accepted.
    controller.searchFolders() = {first.wstring() + L"/", second.wstring()};
    EXPECT_EQ(controller.findFile("Tessary"), (second / "Tessary").wstring());
    EXPECT_EQ(controller.findFile("Driveward"), (second / "Driveward").wstring());  // the folder is no file
    EXPECT_EQ(controller.findFolder("Driveward"), (first / "Driveward").wstring());
    EXPECT_TRUE(controller.findFolder("Tessary").empty());
}

// ---- Start-up failures ----------------------------------------------------------------

TEST(Controller, StartUpFailuresEndWithExitCodeOneAndTheirMessage)
{
    FreshHome home("failures");
    // A home below a plain file cannot be created by any user, root included, so this case gives
    // the same result whoever runs the tests.
    const fs::path blocked = home.home() / "plainfile";
    KxAppTest::writeText(blocked, "x");
    struct Case
    {
        const char* FName;
        std::vector<std::string> FEnvironment;
        // Give the whole line: it is matched with a line break after it and either a line break
        // before it or the very start of the output. A mere beginning of the message would not
        // match.
        const char* FMessage;
    };
    const Case cases[] = {
        {"no OEM anywhere", {"KX_TEST_RESOURCE=none"}, "Could not load OEM"},
        {"a home that cannot be made", {"HOME=" + (blocked / "home").string()}, "Could not determine user home path"},
        {"a required key missing",
         {"KX_TEST_RESOURCE=" + KxAppTest::testOEMFile("missing-keys").string()},
         "Missing OEM value Settings/AppDataPath"},
        {"no language of the preference",
         {"KX_TEST_RESOURCE=" + KxAppTest::testOEMFile("no-translations").string()},
         "Could not load translations"},
    };
    for (const Case& c : cases) {
        // Each start runs in a process of its own, because a failing one ends the process and
        // would take the test program with it.
        const KxAppTest::ChildResult child = KxAppTest::runSelf("ControllerChild.DISABLED_Start", c.FEnvironment);
        EXPECT_EQ(child.FExitCode, 1) << c.FName << "\n" << child.FOutput;
        // The message reaches standard error on a line of its own.
        EXPECT_TRUE(contains(child.FOutput, std::string("\n") + c.FMessage + "\n") ||
                    child.FOutput.rfind(std::string(c.FMessage) + "\n", 0) == 0)
            << c.FName << "\n" << child.FOutput;
    }
}

// ---- OEM data -------------------------------------------------------------------------

TEST(Controller, OEMFileBesideTheProgramWhenTheResourceIsDamagedNeverFromTheStartFolder)
{
    FreshHome home("oem-file");
    std::vector<uint8_t> damaged = KxAppTest::readBytes(KxAppTest::defaultOEMFile());
    // Half of a valid block is present but unusable, which is a different case from having no
    // resource at all.
    damaged.resize(damaged.size() / 2);
    const fs::path damagedFile = home.home() / "damaged.OEM";
    KxAppTest::writeText(damagedFile, std::string(damaged.begin(), damaged.end()));

    // The start folder holds a valid block: never used, the program may run as root there.
    const fs::path startFolder = home.home() / "start";
    fs::create_directories(startFolder);
    fs::copy_file(KxAppTest::defaultOEMFile(), startFolder / "Kestrelix.OEM");
    // Here the only valid block lies in the start folder, so a successful start would prove that
    // the start folder was searched.
    const fs::path bare = copyOfThisProgram("oem-bare");
    const std::vector<std::string> environment = {"KX_TEST_RESOURCE=" + damagedFile.string(), "KX_LOG_LEVEL=debug"};
    const KxAppTest::ChildResult refused = runCopy(bare, "ControllerChild.DISABLED_Start", environment, startFolder);
    EXPECT_EQ(refused.FExitCode, 1) << refused.FOutput;
    EXPECT_TRUE(contains(refused.FOutput, "Could not load OEM")) << refused.FOutput;

    // The same environment and start folder as before; only the file beside the program is new, so
    // the changed result can come from nothing else.
    const fs::path beside = copyOfThisProgram("oem-beside");
    fs::copy_file(KxAppTest::defaultOEMFile(), beside / "Kestrelix.OEM");
    const KxAppTest::ChildResult used = runCopy(beside, "ControllerChild.DISABLED_Start", environment, startFolder);
    EXPECT_EQ(used.FExitCode, 0) << used.FOutput;
    const std::string log = KxAppTest::readText(home.debugLog());
    // The start folder holds a block with the same content, so the full path in the log is what
    // shows which of the two was read.
    EXPECT_TRUE(contains(log, "Using OEM " + (beside / "Kestrelix.OEM").string())) << log.substr(0, 600);
}

TEST(Controller, UserValuesWinOverOEMDefaultsOfTheSameTypeOnly)
{
    FreshHome home("precedence");
    // Has to come before the controller is constructed, because the OEM defaults are loaded then.
    KxAppTest::setResourceOverride(KxAppTest::readBytes(KxAppTest::testOEMFile("defaults")));
    TestController controller;
    Configuration::Group* user = controller.getConfiguration();
    ASSERT_NE(user, nullptr);
    user->value("Test/Int")->setInt(3);
    user->value("Test/Text")->setInt(5);        // an Integer where a text is asked for
    user->value("Test/Float")->setString("x");  // a text where a float is asked for
    user->value("Test/UserOnly")->setString("mine");

    // The fallback passed in each query differs from the expected stored value, such as -1 against
    // 3 or 9.0 against 0.5, so an answer that comes from the fallback shows up.
    EXPECT_EQ(controller.getConfigInt("Test/Int", -1), 3);
    EXPECT_TRUE(controller.hasConfigInt("Test/Int"));
    EXPECT_EQ(controller.getConfigString("Test/Text", "d"), "seven");  // falls through to the OEM text
    EXPECT_TRUE(controller.hasConfigString("Test/Text"));
    EXPECT_FLOAT_EQ(controller.getConfigFloat("Test/Float", 9.0f), 0.5f);
    EXPECT_EQ(controller.getConfigString("Test/UserOnly", "d"), "mine");
    // The user value 3 and the OEM default are both integers. Nothing is converted to text, so the
    // caller's fallback is returned.
    EXPECT_EQ(controller.getConfigString("Test/Int", "d"), "d");  // no text anywhere
    EXPECT_FALSE(controller.hasConfigInt("Test/Flag"));          // a bool default is no integer
    EXPECT_EQ(controller.getConfigInt("Test/Flag", -5), -5);
    EXPECT_FALSE(controller.hasConfigFloat("Test/Missing"));
    // The key has three parts and no user value was set for it above; with 0 as the fallback, the
    // 10 must come from a nested group of the defaults.
    EXPECT_EQ(controller.getConfigInt("Windows/Shown/X", 0), 10);
}

TEST(Controller, WithoutUserValuesQueriesAnswerTheOEMDefaultsAndNothingIsLogged)
{
    FreshHome home("no-user-values");
    KxAppTest::setResourceOverride(KxAppTest::readBytes(KxAppTest::testOEMFile("no-user-values")));
    TestController controller;
    EXPECT_FALSE(controller.hasConfiguration());
    EXPECT_TRUE(controller.hasConfigInt("Test/Int"));
    EXPECT_EQ(controller.getConfigInt("Test/Int", 0), 7);
    // The debug log is never configured without user values: lines stay held.
    EXPECT_FALSE(controller.getDebugLogSink());
    EXPECT_TRUE(controller.getHoldSink());
    EXPECT_FALSE(fs::exists(home.debugLog()));
    // Switching the log on does not help here: without user values there is still no file sink,
    // and the call must simply return.
    controller.setDebugLogEnabled(true);
    EXPECT_FALSE(controller.getDebugLogSink());
}

TEST(Controller, UserValuesAreCreatedLoadedAndSavedAtTheEnd)
{
    FreshHome home("user-values");
    const KxAppTest::ChildResult first = KxAppTest::runSelf("ControllerChild.DISABLED_Start", {"KX_TEST_SET_VALUE=kept"});
    ASSERT_EQ(first.FExitCode, 0) << first.FOutput;
    // Stored values carry their type before the text: "s:" marks a string here, and "i:" marks an
    // integer in the settings file of the debug log test.
    const std::string stored = KxAppTest::readText(home.userValues());
    EXPECT_TRUE(contains(stored, "Child=s:kept")) << stored;
    // A store that cannot be saved is reported with its path.
    const KxAppTest::ChildResult blocked = KxAppTest::runSelf(
        "ControllerChild.DISABLED_Start", {"KX_TEST_SET_VALUE=changed", "KX_TEST_BLOCK_SAVE=1"});
    // A failed save is only a warning, so the exit code stays 0 and the log is the place to look.
    // The log lies outside the folder the child blocks, so it can still be written.
    EXPECT_EQ(blocked.FExitCode, 0) << blocked.FOutput;
    const std::string log = KxAppTest::readText(home.debugLog());
    EXPECT_TRUE(contains(log, "(warning)") &&
                contains(log, "Could not save the user values to " + home.userValues().string()))
        << log;
}

// ---- Debug log ------------------------------------------------------------------------

TEST(Controller, DebugLogStartsWithTheHeldLinesAndFollowsItsSettings)
{
    FreshHome home("debug-log");
    // An old log must be replaced rather than extended, so the text written here has to be gone
    // after the start.
    KxAppTest::writeText(home.debugLog(), "the previous run\n");
    TestController controller;
    ASSERT_TRUE(controller.getDebugLogSink());
    EXPECT_FALSE(controller.getHoldSink());  // handed over and released
    std::string log = KxAppTest::readText(home.debugLog());
    EXPECT_FALSE(contains(log, "the previous run"));
    // This line is logged while the OEM data is loaded, before the settings that name the log file
    // are known. Finding it at the top shows that held lines are handed over first and in order.
    EXPECT_TRUE(contains(log.substr(0, log.find('\n')), "Using resource OEM")) << log;

    // A new file while the log is on: the old one keeps what it has.
    const fs::path other = home.home() / "logs" / "other.log";
    controller.setDebugLogFile(other.string());
    controller.logSystemInfo();
    EXPECT_TRUE(contains(KxAppTest::readText(other), "AVF 0.1.0.0 AVS 0.1"));
    EXPECT_FALSE(contains(KxAppTest::readText(home.debugLog()), "AVF 0.1.0.0"));
    // Changing the file also stores its path in the user values, so the choice lasts beyond this
    // run.
    EXPECT_EQ(controller.getConfiguration()->findValue("DebugLogFile")->asString(), other.string());

    controller.setDebugLogEnabled(false);
    EXPECT_FALSE(controller.getDebugLogSink());
    controller.logSystemInfo();
    // Searches for a second occurrence, starting one character after the first. Finding none means
    // that the call made after switching off added nothing; the first occurrence is already
    // confirmed above.
    EXPECT_EQ(KxAppTest::readText(other).find("AVF 0.1.0.0", KxAppTest::readText(other).find("AVF 0.1.0.0") + 1),
              std::string::npos);
}

TEST(Controller, DebugLogOffKeepsEveryLineHeld)
{
    FreshHome home("debug-log-off");
    // Must be written before the controller starts, because the setting is read during
    // construction and the log file would otherwise already exist.
    KxAppTest::writeText(home.userValues(), "[/]\nDebugLog=i:0\n");
    TestController controller;
    EXPECT_FALSE(controller.getDebugLogSink());
    ASSERT_TRUE(controller.getHoldSink());
    // Counted after construction, which has logged some lines itself. The later count must be
    // higher, so holding goes on for as long as the log is off.
    const size_t held = controller.getHoldSink()->heldCount();
    EXPECT_GT(held, 0u);
    controller.logSystemInfo();
    EXPECT_GT(controller.getHoldSink()->heldCount(), held);
    EXPECT_FALSE(fs::exists(home.debugLog()));
}

// ---- Listeners ------------------------------------------------------------------------

namespace
{
// Writes each call into a list shared by several listeners. Creating one is all a test does to be
// notified and destroying it ends that, so the controller has to exist first.
class Listener : public Application::ControllerEventHandler
{
public:
    explicit Listener(std::vector<std::string>& calls, std::string name) : FCalls(calls), FName(std::move(name)) {}
    // The call is recorded before the callback runs, so a listener appears in the list even when
    // its callback changes who is listening.
    void oemLoaded() override { FCalls.push_back(FName); if (FOnCall) FOnCall(); }
    void translationsChanged() override {}
    void configurationLoaded() override {}
    void notifyText(const std::string& text) override { FCalls.push_back(FName + ":" + text); }
    void periodicUpdate() override {}

    // A reference, so the list must outlive the listeners that write to it; the test declares it
    // before them for that reason.
    std::vector<std::string>& FCalls;
    std::string FName;
    std::function<void()> FOnCall;
};
}  // namespace

TEST(Controller, ListenersChangedDuringANotificationTakeEffectAfterIt)
{
    FreshHome home("listeners");
    TestController controller;
    std::vector<std::string> calls;
    auto first = std::make_unique<Listener>(calls, "first");
    auto second = std::make_unique<Listener>(calls, "second");
    std::unique_ptr<Listener> late;
    // Whichever runs first removes the other and adds a third one.
    const auto change = [&] {
        // Only the first call changes anything: once the third listener exists, later
        // notifications leave the set as it is and their counts stay stable.
        if (!late) {
            late = std::make_unique<Listener>(calls, "late");
            // The callback is not told who is calling. It takes the listener at the lower address
            // for the running one and destroys the other, which relies on the controller notifying
            // in address order. In the opposite order the running listener would destroy itself
            // and two calls would be counted.
            if (first && second) {
                (first.get() < second.get() ? second : first).reset();
            }
        }
    };
    // Both get the callback, because which of them lies at the lower address is not known
    // beforehand.
    first->FOnCall = change;
    second->FOnCall = change;
    controller.oemLoaded();
    ASSERT_EQ(calls.size(), 1u);  // the removed one is not called, the added one not yet
    calls.clear();
    controller.oemLoaded();
    // The two are the survivor of the first round and the one added during it.
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "late") != calls.end());
    calls.clear();
    controller.notifyText("hello");
    EXPECT_EQ(calls.size(), 2u);
}

// ---- Translations ---------------------------------------------------------------------

TEST(Controller, TranslationsBesideTheProgramAndTheLanguagePreference)
{
    FreshHome home("translations");
    {
        // The inner block ends this controller before the child programs start with the same home.
        TestController controller;
        EXPECT_EQ(controller.translateUTF8("FatalError.Caption", Controller::noVariables()), "Kestrelix cannot go on");
        Translation::VariableSet size;
        size.set("Size", "1536");
        // 1536 divided by 1024 is 1.5, so the result shows that the function ran and did not
        // merely insert the number.
        EXPECT_EQ(controller.translateUTF8("Generic.Size", size), "1.5 KiB");  // functions.lua
        EXPECT_TRUE(controller.hasString("ResultCode.resOutOfSpace"));
    }

    // A program with only a French translation beside it: "FR_fr , any" is lower-cased and
    // trimmed into "fr_fr" (no such id) and "any", which takes the French one; "  FR/FR ,en"
    // names it.
    const fs::path program = copyOfThisProgram("french");
    fs::create_directories(program / "lng");
    // The new lng folder starts empty, so the functions file has to be brought along with the
    // French translation.
    fs::copy_file(programFolder() + "lng/functions.lua", program / "lng/functions.lua");
    // The local language name is split into two literals because a hex escape takes in as many hex
    // digits as follow: the "a" of "ais" would otherwise be read as part of "\xa7".
    KxAppTest::writeText(program / "lng/fr_FR.lng",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<Translation ISOLanguageID=\"fr\" ISOCountryID=\"FR\" EnglishLanguageName=\"French\" "
                         "EnglishCountryName=\"France\" LocalLanguageName=\"Fran\xc3\xa7" "ais\" LocalCountryName=\"France\" "
                         "WindowsLocaleID=\"0x040C\"><Strings><String ID=\"Generic.OK\" Value=\"D'accord\"/></Strings>"
                         "</Translation>\n");
    for (const char* overlay : {"french-first", "french-by-id"}) {
        // An empty LANGUAGE and LC_ALL=C keep the locale of whoever runs the tests from
        // influencing the choice, leaving it to the preference in the OEM file.
        const KxAppTest::ChildResult french =
            runCopy(program, "ControllerChild.DISABLED_Start",
                    {"KX_TEST_RESOURCE=" + KxAppTest::testOEMFile(overlay).string(), "LANGUAGE=", "LC_ALL=C"});
        EXPECT_EQ(french.FExitCode, 0) << overlay << "\n" << french.FOutput;
        EXPECT_TRUE(contains(french.FOutput, "started: fr/fr")) << overlay << "\n" << french.FOutput;
    }

    // Without any translation folder the built-in English serves.
    const fs::path bare = copyOfThisProgram("no-lng");
    const KxAppTest::ChildResult english = runCopy(bare, "ControllerChild.DISABLED_Start", {"LANGUAGE=", "LC_ALL=C"});
    EXPECT_EQ(english.FExitCode, 0) << english.FOutput;
    EXPECT_TRUE(contains(english.FOutput, "started: en")) << english.FOutput;
}

TEST(Controller, NegativeSamplesPerStringGivesNone)
{
    FreshHome home("negative-samples");
    KxAppTest::setResourceOverride(KxAppTest::readBytes(KxAppTest::testOEMFile("negative-samples")));
    TestController controller;
    // A negative setting is brought to 0 rather than kept or wrapped into a large count.
    EXPECT_EQ(controller.getTranslationManager()->FSamplesPerString, 0);
}

TEST(Controller, TranslateWarnsAboutATextWithAMarker)
{
    FreshHome home("translate-warning");
    TestController controller;
    // An unknown id does not fail: the caller gets the id inside a marker, and that marker is what
    // leads to the warning checked below.
    EXPECT_EQ(controller.translateUTF8("Generic.NoSuchString", Controller::noVariables()), "[UDS:Generic.NoSuchString]");
    const std::string log = KxAppTest::readText(home.debugLog());
    EXPECT_TRUE(contains(log, "(warning)") && contains(log, "[Application::Controller::translateUTF8]") &&
                contains(log, "Generic.NoSuchString"))
        << log;
}

// ---- Root on behalf of a user ---------------------------------------------------------

TEST(Controller, StartedAsRootForAUserLeavesNothingOfRootInTheirHome)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    if (!KxTest::haveTool("useradd"))
        GTEST_SKIP() << "needs useradd";
    FreshHome home("delegated");
    const fs::path userHome = home.home() / "user";
    const std::string account = "kxtest35";
    (void)KxTest::runCommand("userdel " + account + " 2>/dev/null");
    // -M keeps useradd from creating the home folder; the path is only recorded. The test makes
    // the folder itself and hands it to the account, since anything created here belongs to root
    // at first.
    const KxTest::CommandResult added =
        KxTest::runCommand("useradd -M -d " + KxTest::shellQuote(userHome.string()) + " " + account + " 2>&1");
    ASSERT_EQ(added.FExitCode, 0) << added.FOutput;
    // The record lies in static storage that a later account lookup in this process may overwrite,
    // so its values are used before another one is made.
    const struct passwd* user = ::getpwnam(account.c_str());
    ASSERT_NE(user, nullptr);
    const std::string uid = std::to_string(user->pw_uid);
    fs::create_directories(userHome);
    ::chown(userHome.c_str(), user->pw_uid, user->pw_gid);
    // The child still runs as root. SUDO_UID and SUDO_GID, the variables sudo sets, tell it for
    // whom, and HOME points to that user's folder.
    const KxAppTest::ChildResult child = KxAppTest::runSelf(
        "ControllerChild.DISABLED_Start",
        {"SUDO_UID=" + uid, "SUDO_GID=" + std::to_string(user->pw_gid), "HOME=" + userHome.string(),
         "KX_TEST_SET_VALUE=x"});
    // The results are gathered before the account is removed and are checked only afterwards, so a
    // failed expectation cannot leave the account behind.
    const KxTest::CommandResult rootOwned = KxTest::runCommand("find " + KxTest::shellQuote(userHome.string()) + " -uid 0");
    const bool logThere = fs::exists(userHome / ".local/state/kestrelix/debug.log");
    const bool valuesThere = fs::exists(userHome / ".config/Kestrelix/Kestrelix.ini");
    (void)KxTest::runCommand("userdel " + account);
    EXPECT_EQ(child.FExitCode, 0) << child.FOutput;
    // Empty output means that find met nothing owned by root. That would also hold if the child
    // had written nothing, which is why the log and the stored values are checked as well.
    EXPECT_EQ(rootOwned.FOutput, "");
    EXPECT_TRUE(logThere);
    EXPECT_TRUE(valuesThere);
}

TEST(Controller, TheInstanceNoteSaysWhereARunShowsItsWindowsAndWhichDisplaysAreOne)
{
    using Location = Application::ControllerSingleInstance::Location;
    // The fields are display, Wayland display, host and process, in that order.
    const Location here{":0", "", "box", 1234};
    const Location read = Location::fromNote(here.toNote());
    EXPECT_EQ(read.FDisplay, ":0");
    EXPECT_EQ(read.FHost, "box");
    EXPECT_EQ(read.FProcess, 1234u);
    // A note of an older or broken kind knows nothing, and so never counts as this display.
    for (const std::string note : {"", "garbage", "process=12x\nhost=box\n", "display\nwayland\n"}) {
        // In "process=12x" the digits do not make up the whole value, so the number is refused and
        // 0 results rather than 12, even though the host line beside it is well formed.
        const Location unknown = Location::fromNote(note);
        EXPECT_FALSE(unknown.knowsDisplay()) << note;
        // The other side has no display either. Two empty values must not count as equal, or a
        // damaged note would match a run that knows just as little.
        EXPECT_FALSE(unknown.sameDisplayAs(Location{"", "", "box", 1})) << note;
        EXPECT_EQ(unknown.FProcess, 0u) << note;
    }
    const struct
    {
        // The process number is 9 in each row and 1234 in the note compared with, so the rows
        // expected to match also show that it plays no part.
        Location FOther;
        bool FSame;
    } cases[] = {
        {{":0", "", "box", 9}, true},
        {{":0.1", "", "box", 9}, true},       // another screen of one X display
        {{"unix:0", "", "box", 9}, true},     // the same display through its socket
        {{":1", "", "box", 9}, false},        // a second login
        {{":10", "", "box", 9}, false},
        {{"localhost:0", "", "box", 9}, false},  // over the network: another server
        {{":0", "wayland-0", "box", 9}, false},  // a Wayland session beside the X one
        {{":0", "", "other", 9}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(here.sameDisplayAs(c.FOther), c.FSame) << c.FOther.FDisplay << " " << c.FOther.FWaylandDisplay;
    // A value cannot add a line of its own.
    const Location odd = Location::fromNote(Location{":0", "", "a\nprocess=7", 3}.toNote());
    // The line break in the host became a space when the note was written. Left in, it would have
    // started a second process line, and the value 7 would compete with the real 3.
    EXPECT_EQ(odd.FHost, "a process=7");
    EXPECT_EQ(odd.FProcess, 3u);
}
