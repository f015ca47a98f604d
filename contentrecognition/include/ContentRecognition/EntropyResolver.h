#pragma once
// Decides open gaps of a reassembled file from the byte entropy of its data. The file's own
// whole units just before a gap span a band of entropies; the area the gap may cover is cut
// into units, and a run of units outside the band that is exactly as long as the gap is taken
// to be the foreign data. The input is never changed: resolve builds a new layout in which
// every gap it could decide is defined and every other gap is copied.
//
// The unit is each section's gap alignment. A gap whose area passes MaxGapAreaUnits units or
// MaxGapAreaBytes bytes, like one with fewer than 3 units of the file before it, stays open
// with a warning: the work per gap is bounded.

#include <cstdint>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class DataView;
class ExtentSet;
}

namespace ContentRecognition
{

class FileLayout;
class FileLayoutSection;

class EntropyResolver
{
public:
    /// The band of a list of entropies: Min, Max, Mean, the larger distance of Min and Max from
    /// Mean, and the acceptable range [Min - 1.1 x MaxDeviation, Max + 1.1 x MaxDeviation].
    struct EntropyValueStat
    {
        double Min = 0.0;
        double Max = 0.0;
        double Mean = 0.0;
        double MaxDeviation = 0.0;
        double MinAcceptable = 0.0;
        double MaxAcceptable = 0.0;

        /// All zero for an empty list.
        static EntropyValueStat of(const std::vector<double>& values);
        bool accepts(double value) const { return MinAcceptable <= value && value <= MaxAcceptable; }
        void describe(Log::ObjectDescriber& describer) const;
    };

    enum EResult : uint8_t
    {
        AllDefined = 0,
        SomeOpen = 1,
        Failed = 2
    };

    static constexpr uint64_t MaxGapAreaUnits = 4096;
    static constexpr uint64_t MaxGapAreaBytes = uint64_t(64) << 20;
    /// The file's units read before a gap: the gap area's count, at least this many.
    static constexpr uint64_t MinPrefixUnits = 8;
    /// Fewer units of the file before a gap leave it open.
    static constexpr uint64_t MinUsablePrefixUnits = 3;

    /// The view holds the data in source positions (the analyzer of the layout); detail adds
    /// trace lines.
    EntropyResolver(Utils::DataView& view, bool detail) : FView(view), FDetail(detail) {}

    /// The sections of an incomplete layout into out (passed empty). AllDefined: every gap is
    /// defined; SomeOpen: some gap stays open; Failed: nothing usable (drop out).
    [[nodiscard]] uint8_t resolve(const std::vector<FileLayoutSection>& sections, FileLayout& out);
    [[nodiscard]] uint8_t resolveSection(const FileLayoutSection& source, FileLayoutSection& out);
    /// Reads the extents, in order, into the buffer, which must be exactly their total size.
    [[nodiscard]] bool fillBuffer(std::vector<uint8_t>& buffer, const Utils::ExtentSet& extents);

    /// No fields.
    void describe(Log::ObjectDescriber&) const {}

private:
    Utils::DataView& FView;
    bool FDetail;
    std::vector<uint8_t> FBuffer;  ///< one unit, reused for every block
};

}  // namespace ContentRecognition
