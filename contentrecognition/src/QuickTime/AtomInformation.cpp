/*
 * Ties an atom to its range in a source and builds the tree of atoms inside it. Each constructor
 * reads the header for the identifier; the range comes from the header's size or from the caller.
 * parseChildren then walks the siblings behind the header, adds each one as a child and descends
 * into container types. A nested failure is remembered while the walk goes on, so a false result
 * can still leave a usable, partly filled tree.
 */
#include "ContentRecognition/QuickTime/AtomInformation.h"

#include "ContentRecognition/QuickTime/AtomHeader.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/DataView.h"

namespace ContentRecognition::QuickTime
{

AtomInformation::AtomInformation(Utils::DataView* source, uint64_t position)
    : AtomInformation(source, position, FileLayoutSection::Unknown)
{
}

AtomInformation::AtomInformation(Utils::DataView* source, uint64_t position, uint64_t offsetInParent)
    : FSource(source)
{
    const Atom64 header = readHeader(position);
    // A size below its own header is no size: the section stays without bounds.
    if (header.hasValidSize()) {
        FSection = offsetInParent == FileLayoutSection::Unknown
                       ? FileLayoutSection::fromLength(position, header.size())
                       : FileLayoutSection::fromLength(position, offsetInParent, header.size());
    }
}

// The given section is taken as it is: the header supplies the identifier and the size form, and
// its size is not compared with the section.
AtomInformation::AtomInformation(Utils::DataView* source, const FileLayoutSection& section)
    : FSource(source), FSection(section)
{
    (void)readHeader(section.sourceBegin());
}

Atom64 AtomInformation::readHeader(uint64_t position)
{
    const Atom64 header = readAtomHeader(*FSource, position);
    FIdentifier = header.ID;
    FStringIdentifier = header.stringIdentifier();
    FHasSize64 = header.hasSize64();
    return header;
}

bool AtomInformation::parseChildren() { return parseChildren(0); }

bool AtomInformation::parseChildren(unsigned depth)
{
    const uint64_t begin = FSection.sourceBegin();
    const uint64_t end = FSection.sourceEnd();
    if (begin == FileLayoutSection::Unknown || end == FileLayoutSection::Unknown) {
        KX_LOG_THIS(Log::llError) << "Cannot parse children of atoms without boundaries in source";
        return false;
    }
    // Children are addressed as begin + offset, which holds just for one unbroken run: a range
    // from 1000 to 1500 with a logical length of 400 is refused.
    if (end - begin != FSection.logicalLength()) {
        KX_LOG_THIS(Log::llError) << "Cannot parse children of fragmented atoms";
        return false;
    }
    if (depth >= MaximumDepth) {
        KX_LOG_THIS(Log::llWarning) << "Atoms nested too deeply to parse";
        return false;
    }
    const uint64_t length = FSection.logicalLength();
    // Offsets count from the atom's own start, so the first child lies right behind the header.
    uint64_t offset = headerLength();
    bool result = true;
    while (offset < length) {
        const uint64_t position = begin + offset;
        const Atom64 header = readAtomHeader(*FSource, position);
        // A zero size field ends the list early without being an error; the result still reports
        // an earlier child's failure.
        if (header.Size32 == 0) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << "Stopping parse, found terminator";
            }
            return result;
        }
        // The size check also makes every step advance by at least a header.
        if (!header.hasValidIdentifier() || !header.hasValidSize() ||
            header.size() > length - offset) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex << "Stopping parse, atom is not a valid child: "
                                          << Log::kv("Atom", header);
            }
            return false;
        }
        // The child enters the tree before its own children are parsed, so it stays there even if
        // that parse fails.
        auto child = std::make_shared<AtomInformation>(FSource, position, offset);
        child->setVerbose(FVerbose);
        insertChildAtom(child);
        if (ContainerAtomTypes.contains(child->identifier()) && !child->parseChildren(depth + 1)) {
            if (FVerbose) {
                KX_LOG_THIS(Log::llTrace) << std::hex
                                          << "Could not parse children, deferring failure return: "
                                          << Log::kv("Info", child);
            }
            // Its size was valid, so the next sibling can still be found and the walk goes on.
            result = false;
        }
        offset += header.size();
    }
    return result;
}

void AtomInformation::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FStringIdentifier", FStringIdentifier);
    describer.field("FSection", FSection);
    AtomContainer::describe(describer);
}

void AtomInformation::setVerbose(bool verbose) { FVerbose = verbose; }

}  // namespace ContentRecognition::QuickTime
