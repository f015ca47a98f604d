#include "ContentRecognition/ContentTypeRegister.h"

#include "ContentRecognition/ContentRecognizer.h"
#include "ContentRecognition/ContentType.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "FileInf/FileTypes.h"
#include "Log/Log.h"

#include <cstring>
#include <map>
#include <string_view>

namespace ContentRecognition
{

ContentTypeRegister& ContentTypeRegister::getInstance()
{
    // Built once, on the first call, by whichever thread makes it; later callers wait for it.
    static ContentTypeRegister& instance = [] () -> ContentTypeRegister& {
        // Never destroyed: analyzers in static objects may outlive it otherwise.
        auto* made = new ContentTypeRegister;
        made->registerAll();
        made->listAll();
        return *made;
    }();
    return instance;
}

void ContentTypeRegister::add(const ContentTypeDefinition* definition, RecognizerFactory factory,
                              std::string className)
{
    FRegistrations.push_back({definition, factory, std::move(className)});
}

void ContentTypeRegister::listAll() const
{
    KX_LOG_THIS(Log::llDebug) << "File Type ID;Extension;Category;Name;Content Handler ID;"
                                 "Content Handler Name;MinSize;MaxSize";
    if (Log::llDebug < Log::globalThreshold.load(std::memory_order_relaxed))
        return;  // no sink takes the lines: composing them would be wasted work
    std::map<std::string, std::string> lines;
    for (const ContentTypeRegistration& registration : FRegistrations) {
        const ContentTypeDefinition& definition = *registration.FDefinition;
        const std::string_view name(definition.Name, strnlen(definition.Name, sizeof(definition.Name)));
        for (FileInf::EFileType id : definition.FileTypeIds) {
            if (id == FileInf::ftUnknown)
                break;
            const FileInf::FileTypeInfo& info = FileInf::getFileTypeInfo(id);
            if (lines.count(info.FName))
                continue;  // the first registration that lists a file type wins
            std::string line;
            line.append(info.FName).append(";");
            line.append(info.FExtension).append(";");
            line.append(FileInf::getFileCategoryName(info.FCategory)).append(";");
            line.append(info.FDescription).append(";");
            line.append(registration.FClassName).append(";");
            line.append(name).append(";");
            line.append(std::to_string(definition.MinAllowedSize)).append(";");
            line.append(std::to_string(definition.MaxAllowedSize));
            lines.emplace(info.FName, std::move(line));
        }
    }
    for (const auto& entry : lines)
        KX_LOG_THIS(Log::llDebug) << entry.second;
}

std::shared_ptr<ContentRecognizer> ContentTypeRegister::createRecognizer(
    const ContentType* contentType, uint32_t index, Utils::DataView* view) const
{
    const ContentTypeRegistration& entry = FRegistrations.at(index);
    std::shared_ptr<ContentRecognizer> recognizer = entry.FFactory(view);
    // Every shipped option map is empty: copying one would only cost time.
    if (recognizer && contentType && !contentType->options().empty())
        recognizer->setOptions(contentType->options());
    return recognizer;
}

void ContentTypeRegister::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Count", FRegistrations.size());
}

}  // namespace ContentRecognition
