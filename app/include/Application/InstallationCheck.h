#pragma once
// `Kestrelix --check-installation [RAW-PHOTO]`: the program starts as it does for a user (OEM
// data, user values, translations, the wizard with its skins), then reports where it found its
// data, its help page and its raw decoder, decodes the photo's embedded thumbnail through its
// own image loader and that decoder when a photo is named, and quits: exit code 0 when all of
// it was found and worked, 1 otherwise. Packagers and CI run it on an installed copy.

#include <iosfwd>
#include <string>

class KXController;

class InstallationCheck
{
public:
    static constexpr const char* kOption = "--check-installation";

    /// Runs the checks on a started controller, writing one line per check to out; true when
    /// every check passed.
    [[nodiscard]] static bool run(KXController& controller, const std::string& rawPhoto, std::ostream& out);
};
