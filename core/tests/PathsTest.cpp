/*
 * Exercises the path helpers, the folder iterator and the shell opener, on plain text as well as
 * on real files. The text tests run tables of inputs through the UTF-8 and the wide functions,
 * which must agree. The tests built on PathsTest work in a folder of their own below the test work
 * folder. Some change process-wide state, namely environment variables and the current folder, and
 * two mount a tmpfs, which they skip if mounting fails and undo at the end.
 */
#include "Files/DirectoryIterator.h"
#include "Files/Paths.h"
#include "Utils/ShellOpen.h"
#include "Utils/UnicodeConversion.h"

#include "KxTest/TestEnv.h"
#include "KxTest/ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using KxEnvTest::ScopedEnv;
using Utils::toWide;

// Outside the anonymous namespace: the test classes derived from it have external linkage.
class PathsTest : public ::testing::Test
{
protected:
    // Names the folder after the running test and empties it first, so files left by an earlier
    // run cannot change the result. Nothing removes it afterwards, which leaves the files there to
    // look at after a failure.
    void SetUp() override
    {
        FDir = KxTest::workDir() / "core-paths" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }

    std::string path(const std::string& name) const { return (FDir / name).string(); }

    // Writes size bytes of 'x' and replaces what the file held before. The parent folder must
    // exist, as the stream does not create it and the failure would go unnoticed here.
    void touch(const std::string& name, size_t size = 0) const
    {
        std::ofstream out(path(name), std::ios::binary);
        out << std::string(size, 'x');
    }

    fs::path FDir;
};

TEST(PathText, TakesPathsApart)
{
    // Each row runs through the UTF-8 and the wide form.
    const struct { std::string path, extension, directory, fileName, stem; } cases[] = {
        {"photo.JPG", "JPG", "", "photo.JPG", "photo"},
        {"/x/archive.tar.gz", "gz", "/x", "archive.tar.gz", "archive.tar"},
        {"dir.old/file", "", "dir.old", "file", "file"},
        {"noext", "", "", "noext", "noext"},
        {"ends.", "", "", "ends.", "ends"},
        {".ini", "ini", "", ".ini", ""},
        {"/file.txt", "txt", "", "file.txt", "file"},
        {"/a/b/", "", "/a/b", "", ""},
        {"", "", "", "", ""},
        {"/m\xc3\xbcnchen/Bild.\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "/m\xc3\xbcnchen",
         "Bild.\xc3\xa9t\xc3\xa9", "Bild"},
    };
    // A dot counts just within the last path part, so "dir.old/file" has no extension. ".ini" is
    // all extension with an empty stem, "ends." has an empty extension, and a file directly below
    // the root gives the same empty directory as a bare name.
    for (const auto& c : cases) {
        EXPECT_EQ(Files::extension(c.path), c.extension) << c.path;
        EXPECT_EQ(Files::directoryPart(c.path), c.directory) << c.path;
        EXPECT_EQ(Files::fileNamePart(c.path), c.fileName) << c.path;
        EXPECT_EQ(Files::stem(c.path), c.stem) << c.path;
        const std::wstring wide = toWide(c.path);
        EXPECT_EQ(Files::extensionW(wide), toWide(c.extension)) << c.path;
        EXPECT_EQ(Files::directoryPartW(wide), toWide(c.directory)) << c.path;
        EXPECT_EQ(Files::fileNamePartW(wide), toWide(c.fileName)) << c.path;
        EXPECT_EQ(Files::stemW(wide), toWide(c.stem)) << c.path;
    }
}

TEST(PathText, NormalizesSeparators)
{
    // Backslashes turn into slashes and a run of either kind shrinks to one, even at the start, so
    // a server path loses its double lead. A trailing separator is kept, but single.
    const struct { std::string in, out; } cases[] = {
        {"a//b/\\c", "a/b/c"},
        {"\\\\server\\share\\x", "/server/share/x"},
        {"C:\\Recovered\\2024", "C:/Recovered/2024"},
        {"/already/fine", "/already/fine"},
        {"trailing///", "trailing/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        Files::normalizePath(text);
        EXPECT_EQ(text, c.out) << c.in;
        std::wstring wide = toWide(c.in);
        Files::normalizePathW(wide);
        EXPECT_EQ(wide, toWide(c.out)) << c.in;
    }
}

TEST(PathText, ValidFileNames)
{
    // The emoji shows how length is counted: 258 letters plus its two units make 260 and fail, 257
    // plus two make 259 and pass. In UTF-8 the passing name has 261 bytes, so bytes are not what
    // is limited. The name with the zero byte is built with an explicit length, as it would
    // otherwise end at that byte.
    const std::string emoji = "\xf0\x9f\x93\xb7";  // one character, two UTF-16 units
    const struct { std::string name; bool valid; } cases[] = {
        {"", false},
        {".hidden", false},
        {"a:b", false}, {"a,b", false}, {"a;b", false}, {"a*b", false}, {"a?b", false},
        {"a/b", false}, {"a\\b", false}, {"tab\there", false}, {std::string("nul\0x", 5), false},
        {std::string(260, 'a'), false},
        {std::string(259, 'a'), true},
        {std::string(258, 'a') + emoji, false},
        {std::string(257, 'a') + emoji, true},
        {"a<b>", true}, {"name.", true}, {"pipe|quote\"", true}, {"CON", true},
        {"DSC_0001.JPG", true}, {"Caf\xc3\xa9 " + emoji + ".png", true},
        {"bad\xff utf8", false}, {"cut\xc3", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Files::isValidFileName(c.name), c.valid) << c.name;
        // A name that the round trip changes is not well-formed UTF-8, and its wide form would be
        // a different name, so the wide check is left out for it.
        if (Utils::utf32ToUTF8(Utils::utf8ToUTF32(c.name)) == c.name) {
            EXPECT_EQ(Files::isValidFileNameW(toWide(c.name)), c.valid) << c.name;
        }
    }
    // The first half of a surrogate pair without its second half is no character.
    EXPECT_FALSE(Files::isValidFileNameW(std::wstring(1, wchar_t(0xD800))));
}

TEST_F(PathsTest, QueriesFilesAndFolders)
{
    touch("file.bin", 1234);
    fs::create_directory(path("folder"));
    // fileExists is about files: an existing folder gives false there, and its size reads 0 just
    // like that of a missing path.
    const struct { std::string name; bool exists, directory; uint64_t size; } cases[] = {
        {"file.bin", true, false, 1234},
        {"folder", false, true, 0},
        {"missing", false, false, 0},
        {"missing/deeper", false, false, 0},
        {"file.bin/inside", false, false, 0},  // a file in the way: not there
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Files::fileExists(path(c.name)), c.exists) << c.name;
        EXPECT_EQ(Files::isDirectory(path(c.name)), c.directory) << c.name;
        EXPECT_EQ(Files::fileSize(path(c.name)), c.size) << c.name;
        EXPECT_EQ(Files::fileExistsW(toWide(path(c.name))), c.exists) << c.name;
        EXPECT_EQ(Files::isDirectoryW(toWide(path(c.name))), c.directory) << c.name;
        EXPECT_EQ(Files::fileSizeW(toWide(path(c.name))), c.size) << c.name;
    }
    EXPECT_FALSE(Files::fileExists(""));

    // A path that cannot be looked at for another reason counts as present.
    const std::string looping = path("loop");
    // The link points to itself, so resolving it fails with a loop error and not with "not found".
    // That also holds for a path below it.
    fs::create_symlink(looping, looping);
    EXPECT_TRUE(Files::fileExists(looping));
    EXPECT_TRUE(Files::isDirectory(looping + "/x"));
}

TEST_F(PathsTest, CreatesAndRemovesFolders)
{
    // The single-level call fails if the folder is already there or its parent is missing.
    // createDirectories below accepts existing folders and makes the missing parents.
    EXPECT_TRUE(Files::createDirectory(path("one")));
    EXPECT_FALSE(Files::createDirectory(path("one")));
    EXPECT_FALSE(Files::createDirectory(path("no/parent")));

    EXPECT_TRUE(Files::createDirectories(path("a/b/c/")));
    EXPECT_TRUE(fs::is_directory(path("a/b/c")));
    EXPECT_TRUE(Files::createDirectories(path("a/b/c")));  // all there: only queries
    // Mixed and doubled separators have to be normalized on the way, or a folder with a backslash
    // in its name would appear.
    EXPECT_TRUE(Files::createDirectoriesW(toWide(path("a\\wide//\xc3\xa4"))));
    EXPECT_TRUE(fs::is_directory(path("a/wide/\xc3\xa4")));

    touch("a/file");
    // A file in the middle of the path stops the creation, and it must neither be replaced nor
    // altered.
    EXPECT_FALSE(Files::createDirectories(path("a/file/x/y")));
    EXPECT_FALSE(fs::exists(path("a/file/x")));
    EXPECT_TRUE(fs::is_regular_file(path("a/file")));

    // Relative paths are taken from the current folder.
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is put back before the result is
    // looked at; later tests would otherwise run from here.
    fs::current_path(FDir);
    EXPECT_TRUE(Files::createDirectories("rel/inner"));
    fs::current_path(before);
    EXPECT_TRUE(fs::is_directory(path("rel/inner")));

    // The order matters: a/b still holds c, and can be removed once c is gone.
    EXPECT_FALSE(Files::removeDirectory(path("a/b"))) << "not empty";
    EXPECT_TRUE(Files::removeDirectory(path("a/b/c")));
    EXPECT_TRUE(Files::removeDirectoryW(toWide(path("a/b"))));
    EXPECT_FALSE(fs::exists(path("a/b")));
    // A folder is refused by deleteFile, and the second deletion of the same file fails because
    // nothing is left to delete.
    EXPECT_FALSE(Files::deleteFile(path("a")));
    EXPECT_TRUE(Files::deleteFile(path("a/file")));
    EXPECT_FALSE(Files::deleteFileW(toWide(path("a/file"))));
}

TEST_F(PathsTest, ParallelCreationOfTheSameFolders)
{
    // Scan and save threads create work and target folders at the same time.
    for (int round = 0; round < 20; ++round) {
        // A new number per round means that all four levels, the number, x, y and z, are missing
        // when the threads start. A thread that finds a level just made by another one must treat
        // it as success.
        const std::string target = (FDir / std::to_string(round) / "x/y/z").string();
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                if (!Files::createDirectories(target))
                    ++failures;
            });
        // Joining comes first: the counter is final after it, and destroying a thread that is
        // still joinable would end the program.
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_TRUE(fs::is_directory(target));
    }
}

TEST_F(PathsTest, VolumePaths)
{
    EXPECT_EQ(Files::volumePath("/"), "/");
    const std::string here = Files::volumePath(FDir.string());
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(here.back(), '/');
    // The trailing slash is cut before the prefix check, so that the check also holds if the test
    // folder is itself the mount point. For the root this leaves an empty prefix, which matches
    // any path.
    EXPECT_EQ(FDir.string().rfind(here.substr(0, here.size() - 1), 0), 0u);
    // A file that does not exist yet lies on the volume of its folder.
    EXPECT_EQ(Files::volumePath(path("not/yet/there.jpg")), here);
    EXPECT_EQ(Files::volumePathW(toWide(FDir.string())), toWide(here));
    EXPECT_EQ(Files::volumePath("/proc/self/status"), "/proc/");

    // A file system mounted inside the folder, at a name with a blank.
    const std::string mountPoint = path("mount point");
    fs::create_directory(mountPoint);
    // Mounting usually needs root rights, so a failure skips the rest instead of failing the test.
    const auto mounted =
        KxTest::runCommand("mount -t tmpfs -o size=1m kxtest " + KxTest::shellQuote(mountPoint));
    if (mounted.FExitCode != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << mounted.FOutput;
    fs::create_directory(mountPoint + "/sub");
    // The mount point counts as part of the volume mounted on it, while its neighbour stays on the
    // outer volume. Neither file.jpg nor beside exists.
    EXPECT_EQ(Files::volumePath(mountPoint + "/sub/file.jpg"), mountPoint + "/");
    EXPECT_EQ(Files::volumePath(mountPoint), mountPoint + "/");
    EXPECT_EQ(Files::volumePath(path("beside")), here);
    // A mount left behind would make remove_all in the next run's SetUp fail on a busy folder.
    KxTest::runCommand("umount " + KxTest::shellQuote(mountPoint));
}

TEST_F(PathsTest, TemporaryNames)
{
    // The doubled slash at the end must not show up in the names built from it.
    ScopedEnv tmp("TMPDIR", FDir.string() + "//");
    // Without a percent sign there is no place for the number, and the result is empty.
    EXPECT_EQ(Files::tempFileName("no-percent"), "");

    const std::string name = Files::tempFileName("kx%.tmp");
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(Files::directoryPart(name), FDir.string());
    const std::string file = Files::fileNamePart(name);
    EXPECT_EQ(file.rfind("kx", 0), 0u);
    EXPECT_EQ(Files::extension(file), "tmp");
    // "kx" and ".tmp" take six characters, so a longer name means that something replaced the
    // percent sign.
    EXPECT_GT(file.size(), 6u);
    // The first non-digit after "kx" has to be the dot. In kx123.tmp, nine characters long, that
    // is position 5, or 9 - 4.
    EXPECT_EQ(file.find_first_not_of("0123456789", 2), file.size() - 4) << file;
    EXPECT_FALSE(fs::exists(name)) << "the name is only chosen";
    // The first name was never created as a file, so avoiding existing files would not be enough
    // to get a different one.
    EXPECT_NE(Files::tempFileName("kx%.tmp"), name);

    const std::wstring wide = Files::tempFileNameW(L"w%");
    EXPECT_EQ(Files::directoryPartW(wide), toWide(FDir.string()));

    // A relative TMPDIR is passed over in favour of /tmp.
    ScopedEnv bad("TMPDIR", "relative/dir");
    EXPECT_EQ(Files::directoryPart(Files::tempFileName("%")), "/tmp");
}

TEST_F(PathsTest, ShellOpenPassesTheTextAsOneArgument)
{
    // A stand-in opener on PATH records its folder and arguments.
    const fs::path bin = FDir / "bin";
    fs::create_directory(bin);
    const std::string record = path("record.txt");
    {
        std::ofstream script(bin / "xdg-open");
        // Records the current folder, the number of arguments and then the arguments, one per
        // line. The text goes to a .part file that is renamed when complete, so the waiting loop
        // never reads half a record.
        script << "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$#\" \"$@\" > " << KxTest::shellQuote(record)
               << ".part && mv " << KxTest::shellQuote(record) << ".part "
               << KxTest::shellQuote(record) << "\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    ScopedEnv pathVariable("PATH", bin.string() + ":/usr/bin:/bin");

    // Removes the old record, opens, and waits up to 500 * 10 ms, or 5 seconds, for the new one,
    // as the opener may still be running when shellOpen returns. On a timeout the text is empty
    // and the comparison fails.
    const auto opened = [&](const std::string& file, const std::string& folder) {
        fs::remove(record);
        EXPECT_TRUE(Utils::shellOpen(file, folder));
        for (int i = 0; i < 500 && !fs::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(record);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        return text;
    };
    // Blanks, quotes, a semicolon, a variable and backquotes: a shell in between would split or
    // expand them, and the count of 1 with the text unchanged shows that none did.
    const std::string tricky = "/x/My Photos/a'b\"; rm -rf $HOME `id`.jpg";
    EXPECT_EQ(opened(tricky, ""), fs::current_path().string() + "\n1\n" + tricky + "\n");
    EXPECT_EQ(opened("https://example.org/?a=1&b=2", FDir.string()),
              FDir.string() + "\n1\nhttps://example.org/?a=1&b=2\n");
    // A leading dash would be taken for an option by the opener, so the name arrives with "./" in
    // front.
    EXPECT_EQ(opened("-rf", FDir.string()), FDir.string() + "\n1\n./-rf\n");
    EXPECT_FALSE(Utils::shellOpen("", ""));

    ScopedEnv noOpener("PATH", FDir.string());
    EXPECT_FALSE(Utils::shellOpenW(L"/x.jpg", L""));
}

TEST_F(PathsTest, EmptyFolderListsItselfAndItsParent)
{
    std::vector<std::string> names;
    for (Files::DirectoryIterator it(FDir.string()); !it.atEnd(); it.next()) {
        names.push_back(it.name());
        EXPECT_TRUE(it.isDirectory()) << it.name();
        EXPECT_FALSE(it.isFile()) << it.name();
        EXPECT_FALSE(it.isReparsePoint()) << it.name();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));
}

TEST_F(PathsTest, ListsEntriesWithTheirProperties)
{
    touch("photo.jpg", 4321);
    fs::create_directory(path("sub"));
    fs::create_symlink(path("sub"), path("link-to-sub"));
    fs::create_symlink(path("nowhere"), path("dangling"));
    const std::string wideName = "\xc3\xa9t\xc3\xa9.png";
    touch(wideName, 1);
    // Two days back, so that a time read from the clock or from the creation of the file could not
    // pass for it.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(path("photo.jpg"), stamp);

    struct Seen { bool directory, file, reparse; uint64_t size; };
    std::map<std::string, Seen> seen;
    // The extra slashes shrink to the single one that path() puts before the name.
    Files::DirectoryIterator it(FDir.string() + "//");
    EXPECT_EQ(it.directory(), FDir.string() + "/");
    for (; !it.atEnd(); it.next()) {
        seen[it.name()] = {it.isDirectory(), it.isFile(), it.isReparsePoint(), it.size()};
        EXPECT_EQ(it.path(), FDir.string() + "/" + it.name());
        if (it.name() == "photo.jpg") {
            // The file clock may count from another epoch than Unix time, hence the conversion;
            // whole seconds are compared.
            const auto expected = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::file_clock::to_sys(stamp).time_since_epoch());
            EXPECT_EQ(it.modified().unixTimeUS() / 1000000, uint64_t(expected.count()));
            EXPECT_TRUE(it.created().isSet());
            EXPECT_TRUE(it.accessed().isSet());
        }
    }
    it.next();  // at the end: nothing happens
    EXPECT_TRUE(it.atEnd());
    EXPECT_EQ(it.size(), 0u);

    // Five entries made above, plus "." and "..".
    ASSERT_EQ(seen.size(), 7u);
    // An assertion that fails in here leaves just the lambda, so the remaining entries are still
    // checked.
    const auto check = [&](const std::string& name, Seen expected) {
        ASSERT_TRUE(seen.count(name)) << name;
        EXPECT_EQ(seen[name].directory, expected.directory) << name;
        EXPECT_EQ(seen[name].file, expected.file) << name;
        EXPECT_EQ(seen[name].reparse, expected.reparse) << name;
        EXPECT_EQ(seen[name].size, expected.size) << name;
    };
    check("photo.jpg", {false, true, false, 4321});
    check("sub", {true, false, false, 0});
    // The link takes its kind from the folder it points to, and the reparse flag is what sets it
    // apart from "sub".
    check("link-to-sub", {true, false, true, 0});
    // Without a target the link is listed as a file. Its size is compared with itself, which
    // leaves that value open.
    check("dangling", {false, true, true, seen["dangling"].size});
    check(wideName, {false, true, false, 1});

    // The wide constructor lists the same folder.
    size_t count = 0;
    for (Files::DirectoryIterator wide(Utils::toWide(FDir.string())); !wide.atEnd(); wide.next())
        ++count;
    EXPECT_EQ(count, 7u);
}

TEST_F(PathsTest, UnlistableFoldersAreAtTheirEndAtOnce)
{
    touch("file");
    // A missing folder, a plain file and an empty path behave alike: no entry, an empty name, and
    // next() does no harm.
    for (const std::string& folder : {path("missing"), path("file"), std::string()}) {
        Files::DirectoryIterator it(folder);
        EXPECT_TRUE(it.atEnd()) << folder;
        EXPECT_EQ(it.name(), "");
        it.next();
        EXPECT_TRUE(it.atEnd());
    }
}

TEST_F(PathsTest, MountPointsAreReparsePoints)
{
    const std::string mountPoint = path("card");
    fs::create_directory(mountPoint);
    const auto mounted =
        KxTest::runCommand("mount -t tmpfs -o size=1m kxtest " + KxTest::shellQuote(mountPoint));
    if (mounted.FExitCode != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << mounted.FOutput;
    bool found = false;
    for (Files::DirectoryIterator it(FDir.string()); !it.atEnd(); it.next()) {
        if (it.name() == "card") {
            found = true;
            EXPECT_TRUE(it.isDirectory());
            // To the iterator a mounted folder is a folder and a reparse point at once, so code
            // that avoids reparse points also stays off other volumes.
            EXPECT_TRUE(it.isReparsePoint());
        }
    }
    // Without this the test would pass if the listing never reached "card".
    EXPECT_TRUE(found);
    KxTest::runCommand("umount " + KxTest::shellQuote(mountPoint));
}
