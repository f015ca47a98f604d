/*
 * Chooses a picture for a device by matching its variables against regular expressions read from
 * the OEM tree. initFromOEM fills the list in tree order, and findIcon takes the first entry that
 * fits, so narrow entries have to stand before broad ones.
 */
#include "QMApp/DeviceIcons.h"

#include "Log/Log.h"
#include "OEM/Group.h"
#include "OEM/OEMError.h"
#include "OEM/TypedValue.h"
#include "OEM/Value.h"
#include "QMApp/ControllerModel.h"
#include "Translation/VariableSet.h"
#include "Utils/Regex.h"
#include "WXUtils/SkinLoading.h"

namespace QMApp
{

void DeviceIcons::initFromOEM(const OEM::Group& group)
{
    for (int32_t g = 0; g < group.groupCount(); ++g) {
        const OEM::Group& iconGroup = group.groupAt(g);
        auto icon = std::make_unique<Icon>();
        for (int32_t v = 0; v < iconGroup.valueCount(); ++v) {
            const OEM::Value& value = iconGroup.valueAt(v);
            if (value.getValue().kind() != OEM::vkString)
                continue;
            // Compiled here only to refuse a bad pattern at load time: the text is what gets
            // stored, and findIcon compiles it again.
            Utils::Regex pattern;
            if (!pattern.compile(value.getValue().asString(), false, false)) {
                KX_LOG_THIS(Log::llError) << iconGroup.getPath() << "/" << value.getName() << " isn't a valid regex";
                throw OEM::OEMError("Invalid regex");
            }
            icon->Patterns.emplace(value.getName(), value.getValue().asString());
        }
        icon->Bitmap = WXUtils::loadBitmap(iconGroup.value("Image"));
        FIcons.push_back(std::move(icon));
    }
}

// Returns an index into FIcons, or -1 when nothing fits. Without a device or a model only
// DeviceClass is set, so an icon that asks for another variable is passed over.
int DeviceIcons::findIcon(const QM::Device* device) const
{
    Translation::VariableSet variables;
    const ControllerModel* model = ControllerModel::modelInstance();
    if (device && model)
        model->fillInDeviceVars(device, variables);
    else
        variables.set("DeviceClass", std::string("dcVirtual"));

    Utils::Regex pattern;
    Utils::RegexMatch match;
    for (size_t i = 0; i < FIcons.size(); ++i) {
        bool fits = true;
        // The patterns are joined by "and". An icon with none fits whatever is asked, and hides
        // the entries after it.
        for (const auto& [name, text] : FIcons[i]->Patterns) {
            const std::string* subject = variables.lookup(name);
            if (!subject || !pattern.compile(text, false, false) || !pattern.match(*subject, match)) {
                fits = false;
                break;
            }
        }
        if (fits)
            return static_cast<int>(i);
    }
    return -1;
}

wxBitmap DeviceIcons::getIcon(const QM::Device* device) const
{
    const int index = findIcon(device);
    return index < 0 ? wxBitmap() : FIcons[static_cast<size_t>(index)]->Bitmap;
}

}  // namespace QMApp
