#include "Utils/DataViewSearchDb.h"

#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/DataView.h"
#include "Utils/Saturate.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <iomanip>

namespace Utils
{

void DataViewSearchDb::PatternInfo::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Pattern", escapeNonPrintableUpper(Pattern.data(), Pattern.size()));
    describer.field("FoundPositions", FoundPositions);
}

DataViewSearchDb::DataViewSearchDb() = default;

DataViewSearchDb::~DataViewSearchDb() = default;

int DataViewSearchDb::registerPattern(const uint8_t* data, uint32_t length)
{
    if (!data || length < FMinimumPatternLength)
        return -1;
    const int existing = findPattern(data, length);
    if (existing >= 0)
        return existing;
    FPatterns.push_back(PatternInfo{std::vector<uint8_t>(data, data + length), {}});
    FMaxPatternSize = std::max(FMaxPatternSize, length);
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
    for (size_t index = 0; index < FPatterns.size(); ++index) {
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
            const uint64_t to = std::min(end, saturatingAdd(saturatingAdd(t, step), length - 1));
            const uint64_t found = FView->searchBytes(pattern, length, from, to);
            if (found != DataView::NotFound)
                return found;
            continue;
        }
        const auto it = positions.lower_bound(begin);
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
    if (length > UINT32_MAX)
        return EStepState::Failed;
    if (!FTrie)
        buildTrie();
    const uint8_t* data = FView->getData(stepStart, static_cast<uint32_t>(length));
    if (!data)
        return EStepState::Failed;  // not recorded: a later search reads the step again
    return recordMatches(stepStart, data, length);
}

DataViewSearchDb::EStepState DataViewSearchDb::recordMatches(uint64_t stepStart,
                                                             const uint8_t* data,
                                                             uint64_t length)
{
    FMatches.clear();
    bool dense = false;
    const TrieNode* root = FTrie.get();
    for (uint64_t i = 0; i < length; ++i) {
        const TrieNode* node = root->FChildren[data[i]].get();
        if (!node)
            continue;
        for (uint64_t j = i + 1;; ++j) {
            if (node->FPatternIndex >= 0)
                FMatches.emplace_back(node->FPatternIndex, stepStart + i);
            if (j == length)
                break;
            node = node->FChildren[data[j]].get();
            if (!node)
                break;
        }
        if (FMatches.size() > MaxPositionsPerStep) {
            dense = true;
            break;
        }
    }
    dense = dense || FStoredPositions + FMatches.size() > MaxPositionsTotal;

    // The start offsets at which even the longest pattern lies wholly in the fetched bytes.
    if (length >= FMaxPatternSize)
        FScannedRanges.add(stepStart, stepStart + length - FMaxPatternSize + 1);
    if (dense) {
        FDenseSteps.add(stepStart, saturatingAdd(stepStart, FScanStep));
        return EStepState::Dense;
    }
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
