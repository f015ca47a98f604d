/*
 * Remembers where registered byte patterns start in a view, so repeated searches need not read the
 * data again. scanFor walks the range in steps of FScanStep; scanBlock fetches a step not yet
 * recorded, and recordMatches finds all patterns in it at once through a trie. Steps with too many
 * matches, and steps that cannot be fetched, are searched plainly through the view instead. A new
 * pattern makes all steps due for another scan, and a new view also drops the positions.
 */
#include "Utils/DataViewSearchDb.h"

#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/DataView.h"
#include "Utils/Saturate.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <iomanip>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Utils
{

void DataViewSearchDb::PatternInfo::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Pattern", escapeNonPrintableUpper(Pattern.data(), Pattern.size()));
    describer.field("FoundPositions", FoundPositions);
}

DataViewSearchDb::DataViewSearchDb() = default;

DataViewSearchDb::~DataViewSearchDb() = default;

// Returns the pattern's index, which stays valid because patterns are only appended; a duplicate
// gets the index it already has. Null or too short a pattern gives -1.
int DataViewSearchDb::registerPattern(const uint8_t* data, uint32_t length)
{
    if (!data || length < FMinimumPatternLength)
        return -1;
    const int existing = findPattern(data, length);
    if (existing >= 0)
        return existing;
    FPatterns.push_back(PatternInfo{std::vector<uint8_t>(data, data + length), {}});
    FMaxPatternSize = std::max(FMaxPatternSize, length);
    // The trie lacks the new pattern; the next findPattern or scanBlock builds it again.
    FTrie.reset();
    // Every step must be looked at again for the new set of patterns; positions already
    // found for the others stay valid.
    forgetScans();
    return static_cast<int>(FPatterns.size() - 1);
}

int DataViewSearchDb::findPattern(const uint8_t* data, uint32_t length)
{
    if (!data || length < FMinimumPatternLength)
        return -1;
    if (!FTrie)
        buildTrie();
    const TrieNode* node = FTrie.get();
    for (uint32_t i = 0; i < length && node; ++i)
        node = node->FChildren[data[i]].get();
    return node ? node->FPatternIndex : -1;
}

void DataViewSearchDb::setView(DataView* view)
{
    if (view == FView)
        return;
    // Positions belong to the old view, while the patterns and their trie do not depend on a view
    // and stay.
    for (auto& pattern : FPatterns)
        pattern.FoundPositions.clear();
    FStoredPositions = 0;
    forgetScans();
    FView = view;
}

void DataViewSearchDb::forgetScans()
{
    FScannedRanges.clear();
    FDenseSteps.clear();
}

void DataViewSearchDb::buildTrie()
{
    FTrie = std::make_unique<TrieNode>();
    FFirstCount = 0;
    FSecondCount = 0;
    // A count past FilterBytes means too many distinct bytes to filter by.
    const auto note = [](std::array<uint8_t, FilterBytes>& bytes, size_t& count, uint8_t byte) {
        const auto known = bytes.begin() + std::min(count, FilterBytes);
        if (std::find(bytes.begin(), known, byte) != known)
            return;
        if (count < FilterBytes)
            bytes[count] = byte;
        // Stops at FilterBytes + 1, which recordMatches takes as the sign not to use the byte
        // filter.
        count = std::min(count + 1, FilterBytes + 1);
    };
    for (size_t index = 0; index < FPatterns.size(); ++index) {
        note(FFirstBytes, FFirstCount, FPatterns[index].Pattern[0]);
        // Reads a second byte, so the minimum pattern length must be at least 2.
        note(FSecondBytes, FSecondCount, FPatterns[index].Pattern[1]);
        TrieNode* node = FTrie.get();
        for (uint8_t byte : FPatterns[index].Pattern) {
            auto& child = node->FChildren[byte];
            if (!child)
                child = std::make_unique<TrieNode>();
            node = child.get();
        }
        node->FPatternIndex = static_cast<int32_t>(index);
    }
}

bool DataViewSearchDb::isDense(uint64_t stepStart) const
{
    return !FDenseSteps.isEmpty() && FDenseSteps.contains(Extent(stepStart, stepStart + 1));
}

uint64_t DataViewSearchDb::scanFor(const uint8_t* pattern, uint32_t length, uint64_t begin,
                                   uint64_t end)
{
    if (!FView)
        return DataView::NotFound;
    // Patterns this short cannot be registered, so there is no index to ask.
    if (length < FMinimumPatternLength)
        return FView->searchBytes(pattern, length, begin, end);
    const int index = findPattern(pattern, length);
    if (index < 0) {
        KX_LOG_THIS(Log::llWarning)
            << "Scan for unregistered pattern: "
            << Log::kv("Pattern", escapeNonPrintableUpper(pattern, length)) << std::hex
            << Log::kv("Begin", begin) << Log::kv("End", end);
        return FView->searchBytes(pattern, length, begin, end);
    }

    // An end of all ones (or any end past the view) is lowered to the view first, so the
    // rounding below can never wrap.
    end = std::min(end, FView->size());
    if (begin > end || length > end - begin)
        return DataView::NotFound;

    const uint64_t step = FScanStep;
    const std::set<uint64_t>& positions = FPatterns[size_t(index)].FoundPositions;
    // Starts at the step that contains begin: with a step of 100, begin 250 gives 200. The
    // saturating add ends the loop where a plain one would wrap to 0.
    for (uint64_t t = begin / step * step; t < end; t = saturatingAdd(t, step)) {
        EStepState state = EStepState::Indexed;
        if (!FScannedRanges.contains(Extent(t, t + 1)))
            state = scanBlock(t);
        else if (isDense(t))
            state = EStepState::Dense;
        if (state == EStepState::Outside)
            break;
        if (state != EStepState::Indexed) {
            // Occurrences that start in this step, searched plainly.
            const uint64_t from = std::max(begin, t);
            // Reaches length - 1 bytes into the next step, so a match starting in the last byte is
            // found but none starting later. For t = 200, a step of 100 and length 4 this is 303,
            // and the last possible start is 299.
            const uint64_t to = std::min(end, saturatingAdd(saturatingAdd(t, step), length - 1));
            const uint64_t found = FView->searchBytes(pattern, length, from, to);
            if (found != DataView::NotFound)
                return found;
            continue;
        }
        const auto it = positions.lower_bound(begin);
        // A position past this step must wait, as a step not yet scanned may hold a nearer one.
        if (it != positions.end() && *it < saturatingAdd(t, step)) {
            // Any later position lies further on: when this one does not end in time, none
            // does.
            return *it + length <= end ? *it : DataView::NotFound;
        }
    }
    return DataView::NotFound;
}

DataViewSearchDb::EStepState DataViewSearchDb::scanBlock(uint64_t stepStart)
{
    const uint64_t size = FView->size();
    if (stepStart >= size)
        return EStepState::Outside;
    // A pattern that starts in the step's last byte is still read whole.
    const uint64_t length =
        std::min<uint64_t>(uint64_t(FScanStep) + FMaxPatternSize - 1, size - stepStart);
    // getData takes a 32-bit length, so a larger block is left to the plain search.
    if (length > UINT32_MAX)
        return EStepState::Failed;
    if (!FTrie)
        buildTrie();
    const uint8_t* data = FView->getData(stepStart, static_cast<uint32_t>(length));
    if (!data)
        return EStepState::Failed;  // not recorded: a later search reads the step again
    return recordMatches(stepStart, data, length);
}

// Matches are gathered in FMatches first and stored only if the step is not dense, so a dense step
// adds no partial set of positions.
DataViewSearchDb::EStepState DataViewSearchDb::recordMatches(uint64_t stepStart,
                                                             const uint8_t* data,
                                                             uint64_t length)
{
    FMatches.clear();
    const TrieNode* root = FTrie.get();
    // Records the patterns that start at i; true once the step has too many positions.
    const auto visit = [&](uint64_t i) {
        const TrieNode* node = root->FChildren[data[i]].get();
        if (!node)
            return false;
        // Follows the trie as far as the data allows and notes each pattern that ends on the way,
        // so "ab" and "abc" can both be recorded at the same start.
        for (uint64_t j = i + 1;; ++j) {
            if (node->FPatternIndex >= 0)
                FMatches.emplace_back(node->FPatternIndex, stepStart + i);
            if (j == length)
                break;
            node = node->FChildren[data[j]].get();
            if (!node)
                break;
        }
        return FMatches.size() > MaxPositionsPerStep;
    };
    bool dense = false;
    uint64_t i = 0;
#if defined(__SSE2__)
    // Tests 16 starts at once and visits those whose first and second bytes both occur at those
    // places in some pattern. The two bytes may come from different patterns; the trie walk
    // settles it. The second load begins one byte later, hence the 17 bytes required.
    if (FFirstCount <= FilterBytes && FSecondCount <= FilterBytes) {
        for (; i + 17 <= length && !dense; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
            __m128i first = _mm_setzero_si128();
            __m128i second = _mm_setzero_si128();
            for (size_t k = 0; k < FFirstCount; ++k)
                first = _mm_or_si128(first, _mm_cmpeq_epi8(a, _mm_set1_epi8(static_cast<char>(FFirstBytes[k]))));
            for (size_t k = 0; k < FSecondCount; ++k)
                second = _mm_or_si128(second, _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(FSecondBytes[k]))));
            for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, second)));
                 mask != 0 && !dense; mask &= mask - 1)
                dense = visit(i + static_cast<uint64_t>(__builtin_ctz(mask)));
        }
    }
#endif
    // Handles the remaining starts, or the whole block when the filter was not used.
    for (; i < length && !dense; ++i)
        dense = visit(i);
    // The limit over all steps also makes a step dense, which bounds the memory the positions
    // take.
    dense = dense || FStoredPositions + FMatches.size() > MaxPositionsTotal;

    // The start offsets at which even the longest pattern lies wholly in the fetched bytes.
    if (length >= FMaxPatternSize)
        FScannedRanges.add(stepStart, stepStart + length - FMaxPatternSize + 1);
    if (dense) {
        // The whole step is marked, but isDense looks only at its first byte.
        FDenseSteps.add(stepStart, saturatingAdd(stepStart, FScanStep));
        return EStepState::Dense;
    }
    // The fetched bytes overlap the next step, and steps are scanned again after a new pattern, so
    // a position can turn up twice. Only real insertions may raise the count.
    for (const auto& [pattern, position] : FMatches)
        if (FPatterns[size_t(pattern)].FoundPositions.insert(position).second)
            ++FStoredPositions;
    return EStepState::Indexed;
}

void DataViewSearchDb::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FPatterns", FPatterns);
    describer.field("FScannedRanges", FScannedRanges);
    describer.field("FMaxPatternSize", FMaxPatternSize);
}

}  // namespace Utils
