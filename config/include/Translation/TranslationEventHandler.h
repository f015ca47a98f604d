#pragma once
// What the translation manager tells its owner (the controller).

namespace Translation
{

class TranslationEventHandler
{
public:
    virtual ~TranslationEventHandler() = default;
    /// Once, at the end of a successful TranslationManager::startup.
    virtual void translationsLoaded() = 0;
    /// After every TranslationManager::setLanguage, also one that failed.
    virtual void languageChanged() = 0;

protected:
    TranslationEventHandler() = default;
    TranslationEventHandler(const TranslationEventHandler&) = default;
    TranslationEventHandler& operator=(const TranslationEventHandler&) = default;
};

}  // namespace Translation
