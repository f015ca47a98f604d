#pragma once
// The process-wide list of content types: each entry pairs a static definition with the
// creation function of its recognizer class and the class's name. Its index is the type index
// used throughout content recognition. Built (thread-safely) on the first getInstance, which
// also logs the table of file types it covers; read-only afterwards.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class DataView;
}

namespace ContentRecognition
{

class ContentRecognizer;
class ContentType;
struct ContentTypeDefinition;

/// Creates a recognizer over the view (offset 0 is the candidate's first byte).
using RecognizerFactory = std::shared_ptr<ContentRecognizer> (*)(Utils::DataView* view);

struct ContentTypeRegistration
{
    const ContentTypeDefinition* FDefinition;
    RecognizerFactory FFactory;
    std::string FClassName;  ///< printed in the "Content Handler ID" column
};

class ContentTypeRegister
{
public:
    /// The register, built with every row of the content-type tables on the first call.
    static ContentTypeRegister& getInstance();

    /// An empty register. The program uses only getInstance; tests build their own lists.
    ContentTypeRegister() = default;

    ContentTypeRegister(const ContentTypeRegister&) = delete;
    ContentTypeRegister& operator=(const ContentTypeRegister&) = delete;

    /// Appends one registration; no checks. Besides registerAll only tests call it (before
    /// they build an analyzer), to add a content type of their own.
    void add(const ContentTypeDefinition* definition, RecognizerFactory factory,
             std::string className);
    /// One add per row of the content-type tables, in row order.
    void registerAll();
    /// Writes "File Type ID;Extension;Category;Name;Content Handler ID;Content Handler Name;
    /// MinSize;MaxSize" and one line per file type (the first registration that lists it wins)
    /// in byte order of the identifier names, all at level debug.
    void listAll() const;

    uint32_t registrationCount() const { return static_cast<uint32_t>(FRegistrations.size()); }
    /// std::out_of_range for an index not below the count.
    const ContentTypeRegistration& registration(uint32_t index) const
    {
        return FRegistrations.at(index);
    }

    /// A new recognizer of registration index over the view, with a copy of the content type's
    /// options (the type may be null: no options). std::out_of_range for an index not below
    /// the count, before anything is created.
    std::shared_ptr<ContentRecognizer> createRecognizer(const ContentType* contentType,
                                                        uint32_t index,
                                                        Utils::DataView* view) const;

    /// Count (the number of registrations).
    void describe(Log::ObjectDescriber& describer) const;

private:
    std::vector<ContentTypeRegistration> FRegistrations;
};

}  // namespace ContentRecognition
