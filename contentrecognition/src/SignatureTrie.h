#pragma once
// The byte trie over the header signatures at offset 0, and the short list of signatures at
// other offsets, from which a probe learns its candidates. Built once per analyzer over every
// content type; which types take part at a probe is decided at lookup by an activity set, so
// enabling, disabling or temporarily disabling a type never rebuilds anything.
//
// The candidates of one lookup come in the order the carver tries them: by priority, lower
// first; equal priorities in the order the trie walk meets them (shorter signatures first,
// then type index and signature slot), offset signatures behind trie matches of equal priority.

#include "ContentRecognition/ContentTypeDefinition.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace ContentRecognition
{

/// One node of the trie: a child per next byte value and the signatures that end here.
struct SignatureTrieNode
{
    static constexpr int MaxEntries = 32;

    struct Entry
    {
        int FTypeIndex = -1;
        int FSignatureSlot = -1;
    };

    std::array<std::unique_ptr<SignatureTrieNode>, 256> FChildren;
    int FEntryCount = 0;
    std::array<Entry, MaxEntries> FEntries;
};

/// A signature that matched at a probe.
struct SignatureMatch
{
    uint32_t FTypeIndex;
    uint32_t FSignatureSlot;
    uint8_t FPriority;

    friend bool operator==(const SignatureMatch&, const SignatureMatch&) = default;
};

/// Which types take part: one bit per type index.
class TypeSet
{
public:
    void resize(size_t count) { FWords.assign((count + 63) / 64, 0); }
    bool test(uint32_t index) const
    {
        return index / 64 < FWords.size() && (FWords[index / 64] >> (index % 64)) & 1;
    }
    void set(uint32_t index, bool value)
    {
        if (index / 64 >= FWords.size())
            return;
        const uint64_t bit = uint64_t(1) << (index % 64);
        FWords[index / 64] = value ? FWords[index / 64] | bit : FWords[index / 64] & ~bit;
    }
    bool any() const
    {
        for (uint64_t word : FWords)
            if (word)
                return true;
        return false;
    }

private:
    std::vector<uint64_t> FWords;
};

class SignatureTrie
{
public:
    static constexpr uint32_t WindowSize = 32;

    /// Enters the signatures of every definition whose validation method is None or Analyze
    /// (any other value contributes nothing), or, with include, of the types it holds.
    /// A node with no room left for a signature drops it with an error line.
    void build(const std::vector<const ContentTypeDefinition*>& definitions,
               const TypeSet* include = nullptr);

    /// The most matches one lookup can report: bounds the caller's candidate array.
    size_t maxMatches() const { return FMaxMatches; }
    const SignatureTrieNode* root() const { return FRoot.get(); }

    /// Writes the matches of active types at a probe into out (room for maxMatches()) and
    /// answers their count. window holds the probe's first 32 bytes; an offset signature beyond
    /// them is compared with fetch(offset, length), which answers the bytes or null (no match).
    template <class Fetch>
    size_t collect(const uint8_t* window, const TypeSet& active, Fetch&& fetch,
                   SignatureMatch* out) const
    {
        size_t count = 0;
        const SignatureTrieNode* node = FRoot.get();
        for (uint32_t depth = 0; node;) {
            for (int i = 0; i < node->FEntryCount; ++i) {
                const SignatureTrieNode::Entry& entry = node->FEntries[i];
                const uint32_t type = static_cast<uint32_t>(entry.FTypeIndex);
                if (!active.test(type))
                    continue;
                // Insertion by priority keeps the walk's order among equal priorities.
                const uint8_t priority = FDefinitions[type]->Priority;
                size_t at = count;
                while (at > 0 && out[at - 1].FPriority > priority) {
                    out[at] = out[at - 1];
                    --at;
                }
                out[at] = {type, static_cast<uint32_t>(entry.FSignatureSlot), priority};
                ++count;
            }
            if (depth >= WindowSize)
                break;
            node = node->FChildren[window[depth++]].get();
        }
        for (const OffsetSignature& signature : FOffsetSignatures) {
            if (!active.test(signature.FTypeIndex))
                continue;
            const HeaderSignature& header =
                FDefinitions[signature.FTypeIndex]->HeaderSignatures[signature.FSignatureSlot];
            const uint8_t* bytes;
            if (header.Offset <= WindowSize && header.Length <= WindowSize - header.Offset)
                bytes = window + header.Offset;
            else
                bytes = fetch(header.Offset, header.Length);
            if (!bytes || std::memcmp(bytes, header.Data, header.Length) != 0)
                continue;
            // Behind every match of equal or lower priority (trie matches and earlier offset
            // matches alike).
            size_t at = count;
            while (at > 0 && out[at - 1].FPriority > signature.FPriority) {
                out[at] = out[at - 1];
                --at;
            }
            out[at] = {signature.FTypeIndex, signature.FSignatureSlot, signature.FPriority};
            ++count;
        }
        return count;
    }

private:
    struct OffsetSignature
    {
        uint8_t FPriority;
        uint32_t FTypeIndex;
        uint32_t FSignatureSlot;
    };

    std::unique_ptr<SignatureTrieNode> FRoot;
    /// Ordered by priority; equal priorities in type-index, then slot order.
    std::vector<OffsetSignature> FOffsetSignatures;
    std::vector<const ContentTypeDefinition*> FDefinitions;
    size_t FMaxMatches = 0;
};

}  // namespace ContentRecognition
