// Tessary's dcraw command line over the raw fixtures: each option's exit status, what it
// writes and what it says, beside Debian's dcraw where that is installed. The cases run on
// copies of the fixtures, as options without -c write beside their input and -z changes
// its dates.

#include "TessaryTestSupport.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using TessaryTest::generatedRaws;
using TessaryTest::kTessary;
using TessaryTest::Pnm;
using TessaryTest::Outcome;

void writeFile(const fs::path& file, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a program is started on it. Binary mode keeps them unchanged, and an existing file is
    // replaced.
    std::ofstream(file, std::ios::binary) << bytes;
}

// A fresh folder holding copies of the inputs the cases name: the small DNG (240 x 160), a
// JPEG with an Exif thumbnail, a plain TIFF, the camera samples with two raw pictures and
// with a timestamp where they are available, and the side files of -P and -K.
fs::path inputFolder(const std::string& name)
{
    // The folder is deleted and built anew on each call, so outputs of an earlier case or run
    // cannot be taken for new ones. Two calls with the same name share one path: the second
    // removes what the first run wrote.
    const fs::path folder = KxTest::workDir() / "tessary-options" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(TessaryTest::smallRaw().FFolder / "small.dng", folder / "small.dng");
    for (const char* file : {"exif.jpg", "plain.tif"})
        fs::copy_file(generatedRaws().FFolder / file, folder / file);
    // The camera samples are optional, so a case that uses them has to look for the copy in the
    // folder before it runs.
    const fs::path shared = KxTest::sharedFixtures();
    for (const char* file : {"FujiFilm.raf", "DNG.dng"})
        if (!shared.empty() && fs::exists(shared / "raw" / file))
            fs::copy_file(shared / "raw" / file, folder / file);
    // Each line is a column, a row and the time the pixel died, 0 standing for unknown. Both
    // pixels lie inside the 240 x 160 picture.
    writeFile(folder / "dead-pixels.txt", "10 12 0\n100 50 0\n");
    // A frame that fits: header numbers 240, 160 and 65535, then 76800 zero bytes, two for each
    // pixel. Being all black, it takes nothing off the picture.
    writeFile(folder / "dark.pgm", "P5\n240 160\n65535\n" + std::string(240 * 160 * 2, '\0'));
    // A well-formed frame whose size differs from the picture's, so it has to be reported for its
    // dimensions and not for its format.
    writeFile(folder / "wrong.pgm", "P5\n10 10\n65535\n" + std::string(10 * 10 * 2, '\0'));
    // The second character already decides: a dark frame must begin with P5.
    writeFile(folder / "notpgm.txt", "P6 1 1 255\n");
    return folder;
}

// The files a run wrote into its folder.
std::set<std::string> writtenFiles(const fs::path& folder)
{
    // Has to name each file inputFolder can create; one left out would be counted as written by
    // the run. Names are compared without their folder, so an output that took the name of an
    // input would go unnoticed.
    static const std::set<std::string> kInputs = {"small.dng", "exif.jpg", "plain.tif", "FujiFilm.raf", "DNG.dng",
                                                  "dead-pixels.txt", "dark.pgm", "wrong.pgm", "notpgm.txt"};
    std::set<std::string> names;
    // Subfolders are searched too, and names are given relative to the folder, so an output in the
    // wrong place shows up as a different name.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && kInputs.count(entry.path().filename().string()) == 0)
            names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// Width, height and bits per sample of a TIFF, as ImageMagick reads them.
std::string tiffShape(const std::string& bytes)
{
    // One file serves all calls and is overwritten each time, so the shape is read before the next
    // call. Error text is collected with the output and then appears in the failed comparison.
    const fs::path file = KxTest::workDir() / "tessary-options.tiff";
    writeFile(file, bytes);
    return KxTest::runCommand("identify -format '%w %h %z' " + KxTest::shellQuote(file.string()) + " 2>&1").FOutput;
}

// dcraw's multipliers differ from the library's in their last digits; the rest of the line
// is left.
std::string withoutMultipliers(const std::string& text)
{
    std::istringstream lines(text);
    std::string result;
    for (std::string line; std::getline(lines, line);) {
        // Only a line that begins with a label is cut, and it is cut to the label: "multipliers
        // 2.0 1.0 1.5 1.0" becomes "multipliers". The line itself stays, so a missing or misplaced
        // one still makes two texts differ.
        for (const char* label : {"multipliers", "Daylight multipliers:", "Camera multipliers:"})
            if (line.rfind(label, 0) == 0)
                line = label;
        result += line + "\n";
    }
    return result;
}

// Comparisons with dcraw are an addition: without it the decode, thumbnail, black level, file
// name, message and usage tests still check the values written in this file.
bool haveDcraw()
{
    return KxTest::haveTool("dcraw");
}

// One decoding run of small.dng. The expected values are fixed here, so a case checks the
// picture's shape and messages even where there is no dcraw to compare with.
struct DecodeCase
{
    const char* FOptions;
    const char* FMagic;  ///< "P5", "P6" or "TIFF"
    int FWidth;
    int FHeight;
    int FDepth;            ///< the largest sample of a PNM, the bits per sample of a TIFF
    const char* FMessage;  ///< all that standard error holds
};

// Expected without -v as well, since StepReport prints this warning whenever a camera profile was
// asked for and none is embedded.
const char* const kNoProfile = "small.dng has no embedded profile.\n";

// Each row gets " small.dng" appended and runs in the input folder, which is why side files such
// as dead-pixels.txt are named without a path. Each row has -c, because the test reads the picture
// from standard output. The sizes follow from the 240 x 160 fixture: half size gives 120 x 80, a
// quarter turn 160 x 240, and both together 80 x 120.
const DecodeCase kDecodeCases[] = {
    // The program's own command lines for pictures (the thumbnail's is a case below).
    {"-c -h -o 2 -p embed", "P6", 120, 80, 255, kNoProfile},
    {"-c -o 2 -p embed", "P6", 240, 160, 255, kNoProfile},
    {"-c", "P6", 240, 160, 255, ""},
    // White balance and colours.
    {"-c -w", "P6", 240, 160, 255, ""},
    {"-c -a", "P6", 240, 160, 255, ""},
    {"-c -A 0 0 64 64", "P6", 240, 160, 255, ""},
    {"-c -r 2 1 1.5 1", "P6", 240, 160, 255, ""},
    {"-c +M", "P6", 240, 160, 255, ""},
    {"-c -M", "P6", 240, 160, 255, ""},
    {"-c -o 0", "P6", 240, 160, 255, ""},
    {"-c -o 1", "P6", 240, 160, 255, ""},
    {"-c -o 3", "P6", 240, 160, 255, ""},
    {"-c -o 4", "P6", 240, 160, 255, ""},
    {"-c -o 5", "P6", 240, 160, 255, ""},
    {"-c -o 6", "P6", 240, 160, 255, ""},
    {"-c -o 9", "P6", 240, 160, 255, ""},  // raw colours, as -o 0
    // Repairs.
    {"-c -C 0.999 1.001", "P6", 240, 160, 255, ""},
    {"-c -P dead-pixels.txt", "P6", 240, 160, 255, ""},
    {"-c -K dark.pgm", "P6", 240, 160, 255, ""},
    {"-c -k 10", "P6", 240, 160, 255, ""},
    {"-c -S 3000", "P6", 240, 160, 255, ""},
    {"-c -n 100", "P6", 240, 160, 255, ""},
    {"-c -H 0", "P6", 240, 160, 255, ""},
    {"-c -H 1", "P6", 240, 160, 255, ""},
    {"-c -H 2", "P6", 240, 160, 255, ""},
    {"-c -H 5", "P6", 240, 160, 255, ""},
    // Geometry: half size halves, a quarter turn swaps width and height.
    {"-c -h", "P6", 120, 80, 255, ""},
    {"-c -t 0", "P6", 240, 160, 255, ""},
    {"-c -t 3", "P6", 240, 160, 255, ""},
    {"-c -t 5", "P6", 160, 240, 255, ""},
    {"-c -t 6", "P6", 160, 240, 255, ""},
    {"-c -t 270", "P6", 160, 240, 255, ""},
    {"-c -j", "P6", 240, 160, 255, ""},
    // Document modes give one sample per pixel; half size has none left to give.
    {"-c -d", "P5", 240, 160, 255, ""},
    {"-c -D", "P5", 240, 160, 255, ""},
    {"-c -D -4", "P5", 240, 160, 65535, ""},
    {"-c -h -d", "P6", 120, 80, 255, ""},
    // Brightness, gamma and depth.
    {"-c -W", "P6", 240, 160, 255, ""},
    {"-c -b 2", "P6", 240, 160, 255, ""},
    {"-c -g 2.4 12.9", "P6", 240, 160, 255, ""},
    {"-c -6", "P6", 240, 160, 65535, ""},
    {"-c -4", "P6", 240, 160, 65535, ""},
    // Interpolation.
    {"-c -q 0", "P6", 240, 160, 255, ""},
    {"-c -q 1", "P6", 240, 160, 255, ""},
    {"-c -q 2", "P6", 240, 160, 255, ""},
    {"-c -q 3", "P6", 240, 160, 255, ""},
    {"-c -f", "P6", 240, 160, 255, ""},
    {"-c -m 3", "P6", 240, 160, 255, ""},
    // Which raw picture: a number past the last is reported and the picture decoded all the same.
    {"-c -s 0", "P6", 240, 160, 255, ""},
    {"-c -s all", "P6", 240, 160, 255, ""},
    {"-c -s 1", "P6", 240, 160, 255, "small.dng: \"-s 1\" requests a nonexistent image!\n"},
    // TIFF.
    {"-c -T", "TIFF", 240, 160, 8, ""},
    {"-c -T -6", "TIFF", 240, 160, 16, ""},
    {"-c -T -h -t 6", "TIFF", 80, 120, 8, ""},
};

TEST(TessaryOptions, EachOptionWritesThePictureItMeans)
{
    // Both fixtures are required before inputFolder, which copies from them without looking
    // whether they exist.
    KX_REQUIRE_FIXTURE(generatedRaws());
    KX_REQUIRE_FIXTURE(TessaryTest::smallRaw());
    const fs::path folder = inputFolder("decode");
    const bool dcraw = haveDcraw();
    for (const DecodeCase& test : kDecodeCases) {
        SCOPED_TRACE(test.FOptions);
        const Outcome ours = TessaryTest::run(kTessary, std::string(test.FOptions) + " small.dng", folder);
        EXPECT_EQ(ours.FStatus, 0);
        EXPECT_EQ(ours.FErr, test.FMessage);
        // Stays empty for a TIFF, and that decides further down whether samples or only shapes are
        // compared.
        std::optional<Pnm> ourPicture;
        if (std::string(test.FMagic) == "TIFF") {
            // The length is given because the signature holds a zero byte; without it the string
            // would end after three characters and could not match.
            EXPECT_EQ(ours.FOut.substr(0, 4), std::string("II*\0", 4));
            EXPECT_EQ(tiffShape(ours.FOut), std::to_string(test.FWidth) + " " + std::to_string(test.FHeight) + " " +
                                                std::to_string(test.FDepth));
        } else {
            ourPicture = TessaryTest::parsePnm(ours.FOut);
            // An assertion and not an expectation, since the lines below dereference the result.
            // It ends the whole test, so the rows after a broken picture are not run.
            ASSERT_TRUE(ourPicture) << "not a whole PNM: " << ours.FOut.substr(0, 20);
            EXPECT_EQ(ourPicture->FMagic, test.FMagic);
            EXPECT_EQ(ourPicture->FWidth, test.FWidth);
            EXPECT_EQ(ourPicture->FHeight, test.FHeight);
            EXPECT_EQ(ourPicture->FMaximum, test.FDepth);
        }
        if (!dcraw)
            continue;
        const Outcome theirs = TessaryTest::run("dcraw", std::string(test.FOptions) + " small.dng", folder);
        EXPECT_EQ(ours.FErr, theirs.FErr);
        if (ourPicture) {
            const std::optional<Pnm> theirPicture = TessaryTest::parsePnm(theirs.FOut);
            ASSERT_TRUE(theirPicture);
            EXPECT_EQ(theirPicture->FMagic, ourPicture->FMagic);
            EXPECT_EQ(theirPicture->FWidth, ourPicture->FWidth);
            EXPECT_EQ(theirPicture->FHeight, ourPicture->FHeight);
            EXPECT_EQ(theirPicture->FMaximum, ourPicture->FMaximum);
            // The samples may differ a little, as two programs computed them. With 255 as the
            // peak, 40 dB is a root mean square error of about 2.55; wrong colours or a shifted
            // picture fall far below that.
            EXPECT_GE(TessaryTest::psnr(*theirPicture, *ourPicture), 40.0) << "not dcraw's picture";
        } else {
            // For TIFF only width, height and depth are compared with dcraw; the samples are
            // compared in the PNM rows.
            EXPECT_EQ(tiffShape(theirs.FOut), tiffShape(ours.FOut));
        }
    }
}

TEST(TessaryOptions, ThumbnailsAreDcraws)
{
    KX_REQUIRE_FIXTURE(generatedRaws());
    KX_REQUIRE_FIXTURE(TessaryTest::smallRaw());
    const fs::path folder = inputFolder("thumbnail");
    // Only this test needs the DNG with a JPEG thumbnail, so it is added here and not in
    // inputFolder.
    fs::copy_file(generatedRaws().FFolder / "camera.dng", folder / "camera.dng");
    const bool dcraw = haveDcraw();
    // The program's own thumbnail call, and the thumbnail with options that do not apply to it.
    for (const char* options : {"-c -e -o 2 -p embed", "-c -e", "-c -e -T -4 -h"}) {
        SCOPED_TRACE(options);
        // A JPEG thumbnail without Exif data is given dcraw's Exif segment.
        const Outcome jpeg = TessaryTest::run(kTessary, std::string(options) + " camera.dng", folder);
        EXPECT_EQ(jpeg.FStatus, 0);
        EXPECT_EQ(jpeg.FErr, "");
        // Asserted first because substr(6, 4) throws on a string shorter than six bytes.
        ASSERT_GE(jpeg.FOut.size(), 12u);
        // FF D8 starts the JPEG and FF E1 opens an APP1 segment. Two length bytes follow, which
        // puts the name "Exif" at byte 6.
        EXPECT_EQ(jpeg.FOut.substr(0, 4), "\xFF\xD8\xFF\xE1");
        EXPECT_EQ(jpeg.FOut.substr(6, 4), "Exif");
        // An RGB thumbnail is a PPM of its pixels.
        const Outcome bitmap = TessaryTest::run(kTessary, std::string(options) + " small.dng", folder);
        const std::optional<Pnm> pixels = TessaryTest::parsePnm(bitmap.FOut);
        ASSERT_TRUE(pixels);
        // Joined into one string so that a failure shows magic, width and height together. The
        // size is the thumbnail's own, not the 240 x 160 of the raw picture, and -h must not halve
        // it.
        EXPECT_EQ(pixels->FMagic + " " + std::to_string(pixels->FWidth) + " " + std::to_string(pixels->FHeight), "P6 256 170");
        if (dcraw) {
            // dcraw writes its version into the Exif segment, the library its own.
            EXPECT_EQ(TessaryTest::run("dcraw", std::string(options) + " camera.dng", folder).FOut.size(), jpeg.FOut.size());
            // The comparison stands inside EXPECT_TRUE so that a failure does not print two binary
            // pictures.
            EXPECT_TRUE(TessaryTest::run("dcraw", std::string(options) + " small.dng", folder).FOut == bitmap.FOut);
        }
    }
}

TEST(TessaryOptions, ABlackLevelCountsAsDcrawCountsIt)
{
    // The colour chart's raw values sit on a black level of 2056: -D keeps it, -S counts from
    // zero, -v names it.
    const fs::path shared = KxTest::sharedFixtures();
    if (shared.empty() || !fs::exists(shared / "raw" / "colorchart.dng"))
        GTEST_SKIP() << "the colour chart sample is not available";
    // Unlike inputFolder, this keeps a folder from an earlier run, so the copy below has to be
    // allowed to overwrite.
    const fs::path folder = KxTest::workDir() / "tessary-options" / "black";
    fs::create_directories(folder);
    fs::copy_file(shared / "raw" / "colorchart.dng", folder / "colorchart.dng", fs::copy_options::overwrite_existing);
    // -4 is needed along with -D: the values lie around 2000 and more, and 8-bit samples would end
    // at 255.
    const Outcome raw = TessaryTest::run(kTessary, "-c -h -D -4 colorchart.dng", folder);
    const std::optional<Pnm> values = TessaryTest::parsePnm(raw.FOut);
    ASSERT_TRUE(values);
    // Had the black level been taken off, the darkest samples would lie near zero. The bound
    // leaves 156 below 2056 for noise.
    EXPECT_GE(*std::min_element(values->FSamples.begin(), values->FSamples.end()), 1900);
    const Outcome verbose = TessaryTest::run(kTessary, "-v -c -h colorchart.dng", folder);
    // Neither -k nor -S is given, so both numbers come from the file: the darkness StepReport adds
    // up and the library's maximum.
    EXPECT_NE(verbose.FErr.find("Scaling with darkness 2056, saturation 15000, and\n"), std::string::npos) << verbose.FErr;
    if (!haveDcraw())
        return;
    for (const char* options : {"-c -h -D -4", "-c -h -S 3000", "-c -h -k 1000", "-c -h -w", "-v -c -h"}) {
        SCOPED_TRACE(options);
        const Outcome ours = TessaryTest::run(kTessary, std::string(options) + " colorchart.dng", folder);
        const Outcome theirs = TessaryTest::run("dcraw", std::string(options) + " colorchart.dng", folder);
        // The multipliers are cut on both sides, which lets the verbose run be compared line by
        // line. For the other option sets this compares the warnings.
        EXPECT_EQ(withoutMultipliers(ours.FErr), withoutMultipliers(theirs.FErr));
        const std::optional<Pnm> ourPicture = TessaryTest::parsePnm(ours.FOut);
        const std::optional<Pnm> theirPicture = TessaryTest::parsePnm(theirs.FOut);
        // Both pictures are needed by the comparison below, so the test stops here if either
        // cannot be parsed.
        ASSERT_TRUE(ourPicture && theirPicture);
        EXPECT_GE(TessaryTest::psnr(*theirPicture, *ourPicture), 40.0) << "not dcraw's picture";
    }
}

// One run judged by the files it leaves behind. FWritten is the complete set, so an extra file
// fails the case as much as a missing one.
struct FileCase
{
    const char* FArguments;
    std::set<std::string> FWritten;
    const char* FMessage;
    bool FNeedsSharedFixtures;
};

// The rows run without -c, so the output lands beside the input. They cover how the name is made
// up: the extension follows the format, .thumb marks a thumbnail, and -s all adds the number of
// the picture. The last row shows that files which cannot be decoded do not undo the output of the
// one before them.
const FileCase kFileCases[] = {
    {"-h small.dng", {"small.ppm"}, "", false},
    {"-h -T small.dng", {"small.tiff"}, "", false},
    {"-d small.dng", {"small.pgm"}, "", false},
    {"-h -4 small.dng", {"small.ppm"}, "", false},
    {"-e small.dng", {"small.thumb.ppm"}, "", false},
    {"-h -s all small.dng", {"small_0.ppm"}, "", false},
    {"-e exif.jpg", {"exif.thumb.jpg"}, "", false},
    // A file that is no raw photo counts -1 as its last picture, two characters wide.
    {"-e -s all exif.jpg", {"exif_00.thumb.jpg"}, "", false},
    {"-e -s all FujiFilm.raf", {"FujiFilm_0.thumb.jpg", "FujiFilm_1.thumb.jpg"}, "", true},
    {"-h plain.tif", {}, "Cannot decode file plain.tif\n", false},
    {"-i small.dng", {}, "", false},
    {"-h small.dng exif.jpg plain.tif", {"small.ppm"}, "Cannot decode file exif.jpg\nCannot decode file plain.tif\n", false},
};

TEST(TessaryOptions, FilesAreNamedAsDcrawNamesThem)
{
    KX_REQUIRE_FIXTURE(generatedRaws());
    KX_REQUIRE_FIXTURE(TessaryTest::smallRaw());
    const bool dcraw = haveDcraw();
    for (const FileCase& test : kFileCases) {
        SCOPED_TRACE(test.FArguments);
        // Made anew for each row; otherwise the small.ppm of one row would be counted in the next.
        const fs::path ours = inputFolder("files-tessary");
        // Only the rows marked for it depend on the camera sample, so the others still run without
        // it.
        if (test.FNeedsSharedFixtures && !fs::exists(ours / "FujiFilm.raf"))
            continue;
        const Outcome run = TessaryTest::run(kTessary, test.FArguments, ours);
        EXPECT_EQ(run.FStatus, 0);
        EXPECT_EQ(writtenFiles(ours), test.FWritten);
        EXPECT_EQ(run.FErr, test.FMessage);
        // A file of the right name could still be empty; its contents are left to the decoding
        // tests.
        for (const std::string& name : test.FWritten)
            EXPECT_GT(fs::file_size(ours / name), 0u) << name;
        if (dcraw) {
            // dcraw gets a folder of its own, as both programs use the same names and would
            // overwrite each other. Only the names are compared.
            const fs::path theirs = inputFolder("files-dcraw");
            (void)TessaryTest::run("dcraw", test.FArguments, theirs);
            EXPECT_EQ(writtenFiles(theirs), writtenFiles(ours));
        }
    }
}

TEST(TessaryOptions, AnOutputStaysInTheFolderOfItsInput)
{
    // dcraw cuts the name at the last dot of the whole path and would write "photos.ppm"
    // beside the folder; Tessary only cuts the extension of the input's own name.
    KX_REQUIRE_FIXTURE(generatedRaws());
    KX_REQUIRE_FIXTURE(TessaryTest::smallRaw());
    const fs::path folder = inputFolder("folder-with-dot");
    fs::create_directory(folder / "photos.2024");
    // The copy has no extension, so the only dot in the path is the one in the folder's name, and
    // the file has to be recognised by its contents.
    fs::copy_file(folder / "small.dng", folder / "photos.2024" / "IMG_0001");
    const Outcome run = TessaryTest::run(kTessary, "-h photos.2024/IMG_0001", folder);
    EXPECT_EQ(run.FStatus, 0);
    // The copied input is listed too, because IMG_0001 is not among the names writtenFiles leaves
    // out. With no extension to cut, .ppm is simply added.
    EXPECT_EQ(writtenFiles(folder), std::set<std::string>({"photos.2024/IMG_0001", "photos.2024/IMG_0001.ppm"}));
}

// One run judged by its messages and by whether anything reaches standard output.
struct MessageCase
{
    const char* FArguments;
    const char* FMessage;  ///< all that standard error holds
    bool FPicture;         ///< whether a picture is written all the same
};

// The first rows fail while the command line is read: unknown options, a sign or leading dot where
// a number is due, too few numbers, no files. The next ones fail on the file. The three -K rows
// cover the faults of a dark frame, wrong size, wrong format and unreadable, and still expect a
// picture, since a bad frame is reported and then left out.
const MessageCase kMessageCases[] = {
    {"-x small.dng", "Unknown option \"-x\".\n", false},
    {"+x small.dng", "Unknown option \"-x\".\n", false},
    {"-E small.dng", "Unknown option \"-E\".\n", false},
    {"-k x small.dng", "Non-numeric argument to \"-k\"\n", false},
    {"-k -1 small.dng", "Non-numeric argument to \"-k\"\n", false},
    {"-b .5 small.dng", "Non-numeric argument to \"-b\"\n", false},
    {"-A 1 2 3 small.dng", "Non-numeric argument to \"-A\"\n", false},
    {"-g 2.2", "Non-numeric argument to \"-g\"\n", false},
    {"-c -h", "No files to process.\n", false},
    {"-c missing.dng", "missing.dng: No such file or directory\n", false},
    {"-c -e missing.dng", "missing.dng: No such file or directory\n", false},
    {"-c plain.tif", "Cannot decode file plain.tif\n", false},
    {"-i plain.tif", "Cannot decode file plain.tif\n", false},
    {"-c -e plain.tif", "plain.tif has no thumbnail.\n", false},
    {"-z small.dng", "small.dng has no timestamp.\n", false},
    {"-c -K wrong.pgm small.dng", "wrong.pgm has the wrong dimensions!\n", true},
    {"-c -K notpgm.txt small.dng", "notpgm.txt is not a valid PGM file!\n", true},
    {"-c -K missing.pgm small.dng", "missing.pgm: No such file or directory\n", true},
    {"-c -h FujiFilm.raf", "FujiFilm.raf: Unexpected end of file\n", false},
};

TEST(TessaryOptions, MessagesAreDcraws)
{
    KX_REQUIRE_FIXTURE(generatedRaws());
    KX_REQUIRE_FIXTURE(TessaryTest::smallRaw());
    const fs::path folder = inputFolder("messages");
    const bool dcraw = haveDcraw();
    for (const MessageCase& test : kMessageCases) {
        SCOPED_TRACE(test.FArguments);
        // Rows are recognised by the file they name, so a new row for this sample needs no flag.
        if (std::string(test.FArguments).find("FujiFilm.raf") != std::string::npos && !fs::exists(folder / "FujiFilm.raf"))
            continue;
        const Outcome ours = TessaryTest::run(kTessary, test.FArguments, folder);
        // dcraw ends with status 1 after each of these; Tessary's status is 0 whatever it reported.
        EXPECT_EQ(ours.FStatus, 0);
        EXPECT_EQ(ours.FErr, test.FMessage);
        // Compares presence, not contents, and adds the number of bytes, so that a failure does
        // not print a picture.
        EXPECT_EQ(!ours.FOut.empty(), test.FPicture) << ours.FOut.size() << " bytes written";
        // -E is dcraw's, but not in its usage, and not Tessary's.
        if (dcraw && std::string(test.FArguments).rfind("-E", 0) != 0) {
            // Compared unchanged, as none of these rows uses -v and so no multipliers are printed.
            EXPECT_EQ(ours.FErr, TessaryTest::run("dcraw", test.FArguments, folder).FErr);
        }
    }
}

TEST(TessaryOptions, VerboseMessagesAreDcrawsStepByStep)
{
    KX_REQUIRE_FIXTURE(generatedRaws());
    KX_REQUIRE_FIXTURE(TessaryTest::smallRaw());
    // This test has little to check without dcraw, so unlike the others it requires the program
    // instead of leaving out the comparison.
    KX_REQUIRE_TOOL("dcraw");
    const fs::path folder = inputFolder("verbose");
    // Chosen to pass through the branches of StepReport: the qualities, four colours, half size,
    // denoising with median passes and blended highlights, rebuilt highlights, both document
    // modes, output spaces, a missing profile and a bad dark frame. The thumbnail, a picture
    // number past the last and output to a file bring in lines printed elsewhere.
    for (const char* options : {"-v -c", "-v -c -h", "-v -c -q 0", "-v -c -q 1", "-v -c -q 2", "-v -c -f",
                                "-v -c -n 50 -m 2 -H 2", "-v -c -w -H 5", "-v -c -d", "-v -c -D", "-v -c -o 0",
                                "-v -c -o 3", "-v -c -p embed", "-v -c -K wrong.pgm", "-v -c -e", "-v -c -s 3",
                                "-v -c -T -k 5 -S 4000", "-v -h"}) {
        SCOPED_TRACE(options);
        const Outcome ours = TessaryTest::run(kTessary, std::string(options) + " small.dng", folder);
        EXPECT_EQ(ours.FStatus, 0);
        EXPECT_EQ(withoutMultipliers(ours.FErr),
                  withoutMultipliers(TessaryTest::run("dcraw", std::string(options) + " small.dng", folder).FErr));
    }
    const Outcome run = TessaryTest::run(kTessary, "-v -c small.dng", folder);
    // The full text for one plain run, as a fixed point beside the comparisons. Without -q the
    // quality is 3, hence AHD, and the darkness and saturation are the fixture's own. The lines
    // for loading and writing do not come from StepReport.
    EXPECT_EQ(withoutMultipliers(run.FErr), "Loading Kestrelix Fixture DNG image from small.dng ...\n"
                                            "Scaling with darkness 0, saturation 4095, and\n"
                                            "multipliers\n"
                                            "AHD interpolation...\n"
                                            "Converting to sRGB colorspace...\n"
                                            "Writing data to standard output ...\n");
}

// The name of each line of -i -v ("Shutter" of "Shutter: 1/160.0 sec"), or the whole line.
std::vector<std::string> fieldNames(const std::string& text)
{
    // Only the first colon cuts a line, so a timestamp with colons of its own still yields
    // "Timestamp". A line without a colon is kept whole, since find then returns npos.
    std::vector<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(0, line.find(':')));
    return names;
}

TEST(TessaryOptions, IdentifyListsTheFieldsDcrawLists)
{
    KX_REQUIRE_FIXTURE(generatedRaws());
    KX_REQUIRE_FIXTURE(TessaryTest::smallRaw());
    const fs::path folder = inputFolder("identify");
    const Outcome line = TessaryTest::run(kTessary, "-i small.dng", folder);
    EXPECT_EQ(line.FOut, "small.dng is a Kestrelix Fixture DNG image.\n");
    const Outcome metadata = TessaryTest::run(kTessary, "-i -v small.dng", folder);
    // The whole block is compared, so order, spacing and the empty first line count as well. The
    // fixture carries no exposure data, which is why ISO, shutter, aperture and focal length
    // appear as zeros.
    EXPECT_EQ(withoutMultipliers(metadata.FOut), "\nFilename: small.dng\n"
                                                 "Timestamp: Thu Jan  1 00:00:00 1970\n"
                                                 "Camera: Kestrelix Fixture DNG\n"
                                                 "DNG Version: 1.4.0.0\n"
                                                 "ISO speed: 0\n"
                                                 "Shutter: 0.0 sec\n"
                                                 "Aperture: f/0.0\n"
                                                 "Focal length: 0.0 mm\n"
                                                 "Embedded ICC profile: no\n"
                                                 "Number of raw images: 1\n"
                                                 "Thumb size:   256 x 170\n"
                                                 "Full size:    240 x 160\n"
                                                 "Image size:   240 x 160\n"
                                                 "Output size:  240 x 160\n"
                                                 "Raw colors: 3\n"
                                                 "Filter pattern: RG/GB\n"
                                                 "Daylight multipliers:\n"
                                                 "Camera multipliers:\n");
    // The output size follows the options that change it.
    EXPECT_NE(TessaryTest::run(kTessary, "-i -v -h small.dng", folder).FOut.find("Output size:  120 x 80\n"), std::string::npos);
    // A quarter turn swaps the sides: 240 x 160 becomes 160 x 240.
    EXPECT_NE(TessaryTest::run(kTessary, "-i -v -t 5 small.dng", folder).FOut.find("Output size:  160 x 240\n"), std::string::npos);

    if (!haveDcraw())
        return;
    // Every fixture, as dcraw identifies it: the same lines, with the library's values where
    // it reads the metadata otherwise (a DNG's camera name, Exif shutter times rounded,
    // multipliers).
    const std::string files = [&] {
        // Each path is quoted and preceded by a space, so the list can be appended to the options
        // directly. The missing file at the end makes both programs report an error in the same
        // run.
        std::string list;
        for (const fs::path& file : TessaryTest::allFixtures(generatedRaws().FFolder))
            list += " " + KxTest::shellQuote(file.string());
        return list + " missing.dng";
    }();
    for (const char* options : {"-i", "-i -v", "-i -v -h", "-i -v -t 6"}) {
        SCOPED_TRACE(options);
        const Outcome ours = TessaryTest::run(kTessary, options + files, folder);
        const Outcome theirs = TessaryTest::run("dcraw", options + files, folder);
        EXPECT_EQ(ours.FStatus, 0);
        EXPECT_EQ(ours.FErr, theirs.FErr);
        // Also checked for plain -i, where the lines carry camera names that may differ and only
        // their number can be compared.
        EXPECT_EQ(fieldNames(ours.FOut).size(), fieldNames(theirs.FOut).size());
        if (std::string(options) == "-i")
            continue;
        EXPECT_EQ(fieldNames(ours.FOut), fieldNames(theirs.FOut));
        // The two outputs are read in step, line against line, which has a meaning only while the
        // field names above agree.
        std::istringstream ourLines(ours.FOut);
        std::istringstream theirLines(theirs.FOut);
        // At half size the library drops an odd last column or row before halving.
        std::vector<std::string> libraryValues = {"Camera:", "Shutter:", "Aperture:", "Daylight multipliers:",
                                                  "Camera multipliers:"};
        if (std::string(options).find("-h") != std::string::npos)
            libraryValues.insert(libraryValues.end(), {"Image size:", "Output size:"});
        // The count above is an expectation and does not stop the test, so the loop ends with the
        // shorter output.
        for (std::string mine, dcrawsLine; std::getline(ourLines, mine) && std::getline(theirLines, dcrawsLine);) {
            const bool libraryValue = std::any_of(libraryValues.begin(), libraryValues.end(),
                                                  [&](const std::string& label) { return mine.rfind(label, 0) == 0; });
            // Lines whose value the library may read otherwise were already compared by name; all
            // others have to match to the character.
            if (!libraryValue) {
                EXPECT_EQ(mine, dcrawsLine);
            }
        }
    }
}

TEST(TessaryOptions, TimestampSetsTheDatesOrListsThem)
{
    KX_REQUIRE_FIXTURE(generatedRaws());
    KX_REQUIRE_FIXTURE(TessaryTest::smallRaw());
    const fs::path folder = inputFolder("timestamp");
    if (!fs::exists(folder / "DNG.dng"))
        GTEST_SKIP() << "the camera samples are not available";
    // Listing comes first, and with -i the file is only read; the run without -i below changes its
    // dates.
    const Outcome list = TessaryTest::run(kTessary, "-i -z DNG.dng", folder);
    EXPECT_EQ(list.FOut, "1123095558        24 DNG.dng\n");
    if (haveDcraw()) {
        EXPECT_EQ(list.FOut, TessaryTest::run("dcraw", "-i -z DNG.dng", folder).FOut);
    }
    const Outcome set = TessaryTest::run(kTessary, "-v -z DNG.dng", folder);
    EXPECT_EQ(set.FStatus, 0);
    EXPECT_EQ(set.FErr, "DNG.dng time set to 1123095558.\n");
    struct stat info{};
    // Asserted because info stays zero if the call fails, and the next line would then report a
    // wrong time instead of a missing file.
    ASSERT_EQ(::stat((folder / "DNG.dng").c_str(), &info), 0);
    // The number is the one listed above, so listing and setting agree on the time taken from the
    // picture.
    EXPECT_EQ(info.st_mtime, 1123095558);
    // Setting the time must not decode: DNG.dng itself is an input and is left out, so the folder
    // has to show nothing new.
    EXPECT_EQ(writtenFiles(folder), std::set<std::string>());
}

TEST(TessaryOptions, UsageNamesEveryOptionOfDcraw)
{
    // Started without arguments the program prints its usage. Both streams are joined, so the test
    // does not depend on which one it uses.
    const std::string usage = KxTest::runCommand(KxTest::shellQuote(kTessary) + " 2>&1").FOutput;
    std::set<std::string> ours;
    std::istringstream lines(usage);
    // An option line begins with its sign in the first column, and the text up to the first space
    // is its name. The pair "+M/-M" is therefore one entry.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && (line[0] == '-' || line[0] == '+'))
            ours.insert(line.substr(0, line.find(' ')));
    for (const char* option : {"-v", "-c", "-e", "-i", "-z", "-w", "-a", "-A", "-r", "+M/-M", "-C", "-P", "-K", "-k", "-S",
                               "-n", "-H", "-t", "-o", "-p", "-d", "-D", "-j", "-W", "-b", "-g", "-q", "-h", "-f", "-m",
                               "-s", "-6", "-4", "-T"})
        EXPECT_EQ(ours.count(option), 1u) << option;
    EXPECT_NE(usage.find("Not done"), std::string::npos) << "the usage says what the decoder does not do";
    if (!haveDcraw())
        return;
    std::istringstream theirs(KxTest::runCommand("dcraw 2>&1").FOutput);
    for (std::string line; std::getline(theirs, line);) {
        if (!line.empty() && (line[0] == '-' || line[0] == '+')) {
            // Checked in one direction only: what dcraw lists must be listed here, while further
            // options of Tessary's own would pass.
            EXPECT_EQ(ours.count(line.substr(0, line.find(' '))), 1u) << line;
        }
    }
}

}  // namespace
