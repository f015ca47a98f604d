/*
 * Checks that the pieces the program needs at run time are in place and prints one line for each.
 * The paths come from the controller, so what is tested is what the running program would use. A
 * raw photo, if given, is also put through the decoder.
 */
#include "Application/InstallationCheck.h"

#include "Application/KXController.h"
#include "Files/Paths.h"
#include "Image/ImageBuffer.h"
#include "Image/ImageLoader.h"
#include "Translation/TranslationManager.h"
#include "Utils/UnicodeConversion.h"

#include <ostream>

namespace
{

/// Writes one line, "ok" or "FAILED", what was checked and what was found; answers passed.
bool report(std::ostream& out, const std::string& what, const std::string& detail, bool passed)
{
    out << (passed ? "ok      " : "FAILED  ") << what << ": " << detail << "\n";
    return passed;
}

}  // namespace

// Each result is joined with &=, which does not short-circuit: a failed check does not keep the
// later ones from running and printing.
bool InstallationCheck::run(KXController& controller, const std::string& rawPhoto, std::ostream& out)
{
    out << "Kestrelix " << controller.getLongVersion() << "\n";
    bool passed = report(out, "data", controller.getApplicationResourcePath(),
                         Files::isDirectory(controller.getApplicationResourcePath()));

    // Built-in English would serve without the folder: the files must be there.
    const Translation::TranslationManager* translations = controller.getTranslationManager();
    // Without a translation manager the folder is empty, which fails the check below.
    const std::string folder = translations ? Utils::toUTF8(translations->folder()) : std::string();
    passed &= report(out, "translations", folder + " (" + (translations ? translations->currentLanguage() : "") + ")",
                     !folder.empty() && Files::fileExists(folder + "/functions.lua"));

    const std::string help = controller.helpAddress();
    passed &= report(out, "help", help, Files::fileExists(help));

    const std::string decoder = controller.getDecoderPath();
    passed &= report(out, "raw decoder", decoder, Files::fileExists(decoder));

    if (!rawPhoto.empty()) {
        Image::ImageLoader loader(decoder);
        Image::ImageBuffer thumbnail;
        // The result code alone does not count: a thumbnail without width or height is reported as
        // not decoded.
        const bool decoded = loader.readThumbnailDCRAW(rawPhoto, thumbnail) == Image::iprSuccess &&
                             thumbnail.width() > 0 && thumbnail.height() > 0;
        passed &= report(out, "thumbnail of " + rawPhoto,
                         decoded ? std::to_string(thumbnail.width()) + "x" + std::to_string(thumbnail.height())
                                 : std::string("not decoded"),
                         decoded);
    }
    // std::endl flushes, so the verdict is out even if the process ends right after.
    out << (passed ? "installation check passed" : "installation check FAILED") << std::endl;
    return passed;
}
