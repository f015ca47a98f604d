/*
 * Builds the sample data of a movie file in stages from its parsed atom tree: the trak children of
 * moov become FTracks, and the records of those tracks are gathered in FSamples.
 * createSampleCollection() runs createTrackInformation() itself when FTracks is empty, so a caller
 * need not order the two. Apart from that, layout() joins the sections of the direct children, in
 * child order, into one FileLayout.
 */
#include "ContentRecognition/QuickTime/LogicalFile.h"

#include "ContentRecognition/QuickTime/AtomInformation.h"
#include "ContentRecognition/QuickTime/SampleCollection.h"
#include "ContentRecognition/QuickTime/TrackInformation.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"

#include <algorithm>

namespace ContentRecognition::QuickTime
{

namespace
{

using FileInf::QTAtomTypes::fourCC;

/// Whether any sample description of the track has a frame parser.
bool hasCheckableFormat(const TrackInformation& track)
{
    for (const auto& [index, description] : track.FVideoSampleDescriptions)
        if (description.Format == vfAvc1 || description.Format == vfJpeg)
            return true;
    for (const auto& [index, description] : track.FAudioSampleDescriptions)
        if (description.Format == afMp4a)
            return true;
    return false;
}

}  // namespace

void LogicalFile::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Layout", layout());
    describer.field("FCandidateMdatPositionInSource", FCandidateMdatPositionInSource);
    describer.field("FTracks", FTracks);
    describer.field("FSamples", FSamples);
    AtomContainer::describe(describer);
}

const FileLayout& LogicalFile::layout() const
{
    // The cache is filled from a const method; a change to FChildren shows here only once
    // FLayoutValid is false again.
    if (!FLayoutValid) {
        FLayout = FileLayout();
        for (const auto& child : FChildren)
            FLayout.appendSection(child->section());
        FLayoutValid = true;
    }
    return FLayout;
}

bool LogicalFile::hasMoov() const { return findUniqueChild(fourCC("moov")) != nullptr; }

bool LogicalFile::hasMediaData() const
{
    // An mdat of 8 bytes is just its size and type fields, so 9 is the smallest length that
    // counts. A length of all ones would pass that test and is ruled out first.
    return std::any_of(FChildren.begin(), FChildren.end(), [](const auto& child) {
        const uint64_t length = child->section().logicalLength();
        return child->identifier() == fourCC("mdat") && length != ~uint64_t(0) && length > 8;
    });
}

bool LogicalFile::createTrackInformation()
{
    if (!hasMoov()) {
        KX_LOG_THIS(Log::llWarning) << "No moov, cannot create track information";
        return false;
    }
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << "Creating track information";
    }
    FTracks.clear();
    // Not tested for null, because hasMoov() made the same lookup above.
    const std::shared_ptr<AtomInformation> moov = findUniqueChild(fourCC("moov"));
    bool failed = false;
    for (const auto& child : moov->children()) {
        if (child->identifier() != fourCC("trak"))
            continue;
        auto track = std::make_shared<TrackInformation>(FSource, FVerbose);
        if (track->initFromTrakAtom(child)) {
            // A trak that fails is left out, so an index into FTracks counts the usable tracks,
            // not the trak atoms.
            FTracks.push_back(track);
        } else {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Could not build track information from "
                                        << Log::kv("TrackInfo", track);
            failed = true;
        }
    }
    // False only when some trak failed and none succeeded: one good and two bad give true. No trak
    // at all also gives true with FTracks empty, which is why createSampleCollection() tests the
    // list again.
    return !FTracks.empty() || !failed;
}

bool LogicalFile::createSampleCollection()
{
    if (FVerbose) {
        KX_LOG_THIS(Log::llTrace) << "Collecting sample records";
    }
    if (FTracks.empty()) {
        if (!createTrackInformation()) {
            KX_LOG_THIS(Log::llWarning) << "Could not create track information";
            return false;
        }
        if (FTracks.empty()) {
            KX_LOG_THIS(Log::llWarning) << "No tracks found";
            return false;
        }
    }
    FSamples = std::make_shared<SampleCollection>(FVerbose);
    // Track indexes are 16-bit in a sample: more tracks than that are not collected.
    const size_t count = std::min<size_t>(FTracks.size(), 0x10000);
    for (size_t p = 0; p < count; ++p) {
        const std::shared_ptr<TrackInformation>& track = FTracks[p];
        const SampleSizes& sizes = track->FSampleSizes;
        // The skipped track keeps its place in FTracks, so later tracks are still added under
        // their own index p. SampleAnalyzer::collectSoundChunks() reads PCM tracks of this kind
        // from their chunk tables instead.
        if (sizes.isFixed() && sizes.FFixedSize <= 4) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Not collecting samples with size less or equal to 4: "
                                          << Log::kv("Track", track);
            }
            continue;
        }
        // One avc1, jpeg or mp4a description among several is enough to turn collapse off, and so
        // are varying sample sizes.
        const bool collapse = sizes.isFixed() && !hasCheckableFormat(*track);
        if (!FSamples->addTrack(track, static_cast<uint16_t>(p), collapse)) {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Could not add samples from " << Log::kv("Track", track);
            // Read before the reset, which gives up the collection that knows the answer; once
            // true, the flag stays true here.
            FSampleLimitExceeded = FSampleLimitExceeded || FSamples->limitExceeded();
            FSamples.reset();
            return false;
        }
    }
    // Also reached when the loop skipped every track, so success does not promise any samples.
    return true;
}

}  // namespace ContentRecognition::QuickTime
