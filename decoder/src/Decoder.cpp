#include "Decoder.h"

#include "Identify.h"
#include "MappedFile.h"
#include "Output.h"
#include "PictureWriter.h"
#include "StepReport.h"
#include "ThumbnailWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <utime.h>

#include <libraw/libraw.h>

namespace Tessary
{
namespace
{

// The first damaged or missing data of a file is reported as dcraw reports it, once.
struct DataErrors
{
    std::string FFile;
    bool FReported = false;
};

extern "C" void onDataError(void* context, const char*, const int offset)
{
    auto* errors = static_cast<DataErrors*>(context);
    if (errors->FReported)
        return;
    errors->FReported = true;
    if (offset < 0)
        std::fprintf(stderr, "%s: Unexpected end of file\n", errors->FFile.c_str());
    else
        std::fprintf(stderr, "%s: Corrupt data near 0x%llx\n", errors->FFile.c_str(),
                     static_cast<unsigned long long>(offset));
}

// How one run over a raw picture of a file ended, for -s all: whether the next picture of
// the file follows (dcraw goes on after a written or failed decode or thumbnail, not after
// -i, -z or a file it cannot decode), and how many the file holds.
struct ShotEnd
{
    bool FNextShot = false;
    unsigned FRawCount = 0;
};

// One raw picture of one file, taken through the steps the options ask for.
class ShotDecoder
{
public:
    ShotDecoder(const Options& options, const std::string& file, unsigned shot)
        : FOptions(options), FFile(file), FShot(shot), FMapped(file), FBadPixels(options.FBadPixels),
          FDarkFrame(options.FDarkFrame), FOutputProfile(options.FOutputProfile),
          FCameraProfile(options.FCameraProfile)
    {
        FErrors.FFile = file;
    }

    ShotEnd run()
    {
        if (!FMapped.opened()) {
            errno = FMapped.error();
            std::perror(FFile.c_str());
            return {};
        }
        open(FShot);
        if (FOptions.FTimestamp) {
            applyTimestamp();
            return {false, FRawCount};
        }
        if (FOptions.FThumbnail) {
            const bool written = ThumbnailWriter::write(FOptions, FFile, shot(), *FRaw, FOpened, FMapped);
            if (!written)
                std::fprintf(stderr, "%s has no thumbnail.\n", FFile.c_str());
            return {written, FRawCount};
        }
        if (FOptions.FIdentify && FOptions.FVerbose && FRaw->imgdata.idata.make[0] != '\0')
            Identify::printMetadata(FFile, *FRaw, FRawCount);
        else if (FRawCount == 0)
            std::fprintf(stderr, "Cannot decode file %s\n", FFile.c_str());
        if (FRawCount == 0)
            return {false, 0};
        if (FOptions.FIdentify) {
            Identify::printPicture(FOptions, FFile, *FRaw);
            return {false, FRawCount};
        }
        decode();
        return {true, FRawCount};
    }

private:
    Shot shot() const { return {FShot, FRawCount}; }

    void open(unsigned shot)
    {
        // The library object is large; it lives on the heap.
        FRaw = std::make_unique<LibRaw>();
        FRaw->set_dataerror_handler(onDataError, &FErrors);
        setParameters(shot);
        const int result = FMapped.data() != nullptr
                               ? FRaw->open_buffer(const_cast<uint8_t*>(FMapped.data()), FMapped.size())
                               : FRaw->open_file(FFile.c_str());
        FOpened = result == LIBRAW_SUCCESS;
        FRawCount = FOpened ? FRaw->imgdata.idata.raw_count : 0;
    }

    void setParameters(unsigned shot)
    {
        libraw_output_params_t& params = FRaw->imgdata.params;
        const Options& options = FOptions;
        params.shot_select = shot;
        params.half_size = options.FHalfSize;
        params.four_color_rgb = options.FFourColor;
        params.highlight = options.FHighlight;
        params.use_auto_wb = options.FAutoWhiteBalance;
        params.use_camera_wb = options.FCameraWhiteBalance;
        std::copy(std::begin(options.FGreyBox), std::end(options.FGreyBox), params.greybox);
        std::copy(std::begin(options.FUserMultipliers), std::end(options.FUserMultipliers), params.user_mul);
        // Without +M or -M the library's default is dcraw's: the matrix of a DNG always, of
        // other files with -w.
        if (options.FCameraMatrix >= 0)
            params.use_camera_matrix = options.FCameraMatrix;
        params.aber[0] = options.FAberration[0];
        params.aber[2] = options.FAberration[1];
        params.bad_pixels = FBadPixels.empty() ? nullptr : FBadPixels.data();
        params.dark_frame = FDarkFrame.empty() ? nullptr : FDarkFrame.data();
        params.user_black = options.FBlack;
        params.user_sat = options.FSaturation;
        params.threshold = options.FThreshold;
        params.user_flip = options.FFlip;
        // dcraw writes the raw colours for -o 7 to 9; the library would read past its table
        // of colour-space names.
        params.output_color = options.FOutputColor <= 6 ? options.FOutputColor : 0;
        params.output_profile = FOutputProfile.empty() ? nullptr : FOutputProfile.data();
        params.camera_profile = FCameraProfile.empty() ? nullptr : FCameraProfile.data();
        params.no_auto_bright = options.FNoAutoBright;
        params.use_fuji_rotate = options.FFujiRotate;
        params.bright = options.FBright;
        params.gamm[0] = options.FGamma[0];
        params.gamm[1] = options.FGamma[1];
        // Above 3 dcraw interpolates with AHD; the library would take other methods.
        params.user_qual = std::min(options.FQuality, 3);
        params.med_passes = options.FMedianPasses;
        params.output_bps = options.FBitsPerSample;
        params.output_tiff = options.FTiff;
        // Take the sensor's maximum as the file states it, as dcraw does.
        params.adjust_maximum_thr = 0.0f;
        if (options.FDocumentMode != 0) {
            params.no_interpolation = 1;
            params.output_color = 0;
        }
        if (options.FDocumentMode >= 2)
            params.no_auto_scale = 1;
    }

    void applyTimestamp()
    {
        const time_t timestamp = FRaw->imgdata.other.timestamp;
        if (timestamp == 0) {
            std::fprintf(stderr, "%s has no timestamp.\n", FFile.c_str());
        } else if (FOptions.FIdentify) {
            std::printf("%10ld%10d %s\n", static_cast<long>(timestamp), static_cast<int>(FRaw->imgdata.other.shot_order),
                        FFile.c_str());
        } else {
            if (FOptions.FVerbose)
                std::fprintf(stderr, "%s time set to %d.\n", FFile.c_str(), static_cast<int>(timestamp));
            utimbuf times{};
            times.actime = times.modtime = timestamp;
            (void)::utime(FFile.c_str(), &times);
        }
    }

    void decode()
    {
        const libraw_iparams_t& camera = FRaw->imgdata.idata;
        if (FOptions.FVerbose)
            std::fprintf(stderr, "Loading %s %s image from %s ...\n", camera.make, camera.model, FFile.c_str());
        if (FShot >= FRawCount) {
            // dcraw decodes a picture all the same: the last one.
            std::fprintf(stderr, "%s: \"-s %d\" requests a nonexistent image!\n", FFile.c_str(), static_cast<int>(FShot));
            open(FRawCount - 1);
            if (!FOpened)
                return reportFailure(LIBRAW_FILE_UNSUPPORTED);
        }
        int result = FRaw->unpack();
        if (result != LIBRAW_SUCCESS)
            return reportFailure(result);
        if (FOptions.FDocumentMode >= 2) {
            // The raw values as they were read: no black level taken off, whatever -k says.
            // The library starts its steps from the colour data kept with the raw data.
            for (libraw_colordata_t* color : {&FRaw->imgdata.color, &FRaw->imgdata.rawdata.color}) {
                color->black = 0;
                std::memset(color->cblack, 0, sizeof color->cblack);
            }
        }
        const StepReport report(FOptions, FFile, *FRaw);
        // dcraw's saturation level (-S) counts from zero, the library's from the black level.
        if (FOptions.FSaturation > 0)
            FRaw->imgdata.params.user_sat = std::max(FOptions.FSaturation - report.darkness(), 1);
        result = FRaw->dcraw_process();
        if (result != LIBRAW_SUCCESS)
            return reportFailure(result);
        report.print(*FRaw);
        (void)PictureWriter::write(FOptions, FFile, shot(), *FRaw);
    }

    void reportFailure(int result)
    {
        if (result == LIBRAW_UNSUFFICIENT_MEMORY)
            std::fprintf(stderr, "%s: Out of memory in %s\n", FFile.c_str(), "main()");
        else if (!FErrors.FReported)
            std::fprintf(stderr, "Cannot decode file %s\n", FFile.c_str());
    }

    const Options& FOptions;
    std::string FFile;
    unsigned FShot;
    MappedFile FMapped;
    std::unique_ptr<LibRaw> FRaw;
    DataErrors FErrors;
    bool FOpened = false;
    unsigned FRawCount = 0;
    // The library takes these as writable C strings and keeps them during the decode.
    std::string FBadPixels;
    std::string FDarkFrame;
    std::string FOutputProfile;
    std::string FCameraProfile;
};

}  // namespace

void processFile(const Options& options, const std::string& file)
{
    for (unsigned shot = options.FShot;; ++shot) {
        ShotDecoder decoder(options, file, shot);
        const ShotEnd end = decoder.run();
        if (!options.FAllShots || !end.FNextShot || shot + 1 >= end.FRawCount)
            return;
    }
}

}  // namespace Tessary
