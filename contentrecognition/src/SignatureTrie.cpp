/*
 * Sorts header signatures into the two structures that collect() reads: a byte trie for those at
 * offset 0, and a list ordered by priority for the rest. Entries name a type index and a signature
 * slot, and the definitions are kept by pointer, so these must outlive the trie. Each build starts
 * from an empty root and ends by computing the bound for the caller's match array.
 */
#include "SignatureTrie.h"

#include "Log/Log.h"

#include <algorithm>
#include <string_view>

namespace ContentRecognition
{

namespace
{
/// The largest number of entries met on one walk from the root: the entries of the node and
/// of all its ancestors.
size_t mostEntriesOnAPath(const SignatureTrieNode& node, size_t above)
{
    const size_t here = above + static_cast<size_t>(node.FEntryCount);
    size_t most = here;
    for (const auto& child : node.FChildren)
        if (child)
            most = std::max(most, mostEntriesOnAPath(*child, here));
    return most;
}
}  // namespace

void SignatureTrie::build(const std::vector<const ContentTypeDefinition*>& definitions,
                          const TypeSet* include)
{
    FDefinitions = definitions;
    FRoot = std::make_unique<SignatureTrieNode>();
    FOffsetSignatures.clear();

    for (uint32_t type = 0; type < definitions.size(); ++type) {
        const ContentTypeDefinition& definition = *definitions[type];
        if (include && !include->test(type))
            continue;
        if (definition.ValidationMethod != EValidationMethod::None &&
            definition.ValidationMethod != EValidationMethod::Analyze)
            continue;
        for (uint32_t slot = 0; slot < ContentTypeDefinition::MaxSignatures; ++slot) {
            const HeaderSignature& signature = definition.HeaderSignatures[slot];
            // The first empty slot ends a definition's list; slots behind it are not looked at.
            if (signature.Length == 0)
                break;
            // The cap equals WindowSize, so no path grows deeper than the window bytes collect()
            // walks.
            const uint8_t length = std::min<uint8_t>(signature.Length, 32);
            if (signature.Offset != 0) {
                FOffsetSignatures.push_back({definition.Priority, type, slot});
                continue;
            }
            SignatureTrieNode* node = FRoot.get();
            for (uint8_t i = 0; i < length; ++i) {
                auto& child = node->FChildren[signature.Data[i]];
                if (!child)
                    child = std::make_unique<SignatureTrieNode>();
                node = child.get();
            }
            // FEntries is a fixed array: the 33rd signature ending here would be written past its
            // end.
            if (node->FEntryCount == SignatureTrieNode::MaxEntries) {
                KX_LOG_GLOBAL(Log::llError)
                    << "More than " << SignatureTrieNode::MaxEntries
                    << " signatures end at one trie node; dropped signature " << slot << " of "
                    << std::string_view(definition.Name, strnlen(definition.Name, 48));
                continue;
            }
            node->FEntries[node->FEntryCount++] = {static_cast<int>(type), static_cast<int>(slot)};
        }
    }
    // Equal priorities stay in type-index and slot order.
    std::stable_sort(FOffsetSignatures.begin(), FOffsetSignatures.end(),
                     [](const OffsetSignature& a, const OffsetSignature& b) {
                         return a.FPriority < b.FPriority;
                     });
    // One lookup follows a single path but may match every offset signature. With two entries at
    // "AB", one at "ABC" below it and three offset signatures, the bound is 3 + 3 = 6.
    FMaxMatches = mostEntriesOnAPath(*FRoot, 0) + FOffsetSignatures.size();
}

}  // namespace ContentRecognition
