#pragma once
// The controller layer of the recovery program: the GUI controller joined with the model
// (QMApp::ControllerModel), plus what needs the toolkit: the scan result with its thumbnail and
// preview caches, the device icons, the scan-mode and brand pictures, and the save step, which
// moves every kept item of the scan result into the scan folder.
//
// One instance per process (instance()); the most-derived controller (KXController) derives
// from it. GUI thread only.

#include "Application/GUIController.h"
#include "QMApp/ControllerModel.h"

#include <wx/bitmap.h>

#include <cstdint>
#include <memory>
#include <string>

namespace QMApp
{

class DeviceIcons;
class SaveEventHandler;
class SaveThreadEvent;
class ScanResult;
class ScanResultItem;

class QMBaseController : public Application::GUIController, public ControllerModel
{
public:
    QMBaseController();
    ~QMBaseController() override;

    [[nodiscard]] static QMBaseController* instance();

    /// Search folders, the GUI controller's start-up, the engine and its cache limit, the scan
    /// result, the stored language, the file types, brands and categories, the fault switches
    /// and the device icons. Throws OEM::OEMError for a missing required key.
    void initialize() override;
    /// The GUI controller's update, then the scan's events, the save's events and the image
    /// caches.
    void periodicUpdate() override;

    // ---- Pictures ----------------------------------------------------------------------
    static wxBitmap getDeviceIcon(const QM::Device* device);
    static wxBitmap getDefaultDeviceIcon();
    /// "UI/Graphics/ScanModes/" + the mode's name; a missing value throws OEM::OEMError.
    [[nodiscard]] wxBitmap getScanModeBitmap(EScanMode mode);
    /// "UI/Graphics/Brands/" + the name for a known brand (null bitmap without one); an empty
    /// bitmap for an unknown name.
    [[nodiscard]] wxBitmap getBrandBitmap(const std::string& name);
    [[nodiscard]] ScanResult* getScanResult() const { return FScanResult.get(); }
    [[nodiscard]] DeviceIcons* getDeviceIcons() const { return FDeviceIcons.get(); }

    // ---- Save step ---------------------------------------------------------------------
    void setSaveEventHandler(SaveEventHandler* handler) { FSaveEventHandler = handler; }
    [[nodiscard]] SaveEventHandler* getSaveEventHandler() const { return FSaveEventHandler; }
    /// Queues every kept item; nothing while a scan or a save runs. The save thread makes the
    /// scan folder and its category folders when it saves the first file into each.
    void startSave();
    void queueNextFileSave();
    void drainSaveEvents();
    void cancelSave();
    /// A save failed for lack of space or access and waits for the user: the result (29 or 5),
    /// else resOK. The save thread is paused and no further events are handled meanwhile.
    [[nodiscard]] ErrorCodes::EResult pendingSaveQuestion() const { return FSaveQuestion.FResult; }
    /// Asks the handler (askRetryOutOfSpace or askRetryAccessDenied) and applies the answer.
    /// Called by the flow, outside the periodic update; nothing without a pending question.
    void resolveSaveQuestion();
    /// Yes tries the failed file again before every other (into the folder its item belongs
    /// in now, made again when it is missing); No ends the step with the failure's result.
    void answerSaveQuestion(bool retry);
    void pauseSave();
    void resumeSave();
    /// (saved + failed) / total of the step, 0 without a total.
    [[nodiscard]] float getSaveProgress() const;
    [[nodiscard]] const Utils::Time& getSaveStartTime() const { return FSaveStartTime; }
    [[nodiscard]] uint32_t getSavedCount() const { return FSavedCount; }
    [[nodiscard]] uint32_t getFailedCount() const { return FFailedCount; }
    /// Kept items saved under the incomplete folder (some bytes missing).
    [[nodiscard]] uint32_t getIncompleteCount() const { return FIncompleteCount; }
    /// Kept items without bytes to save (recovery failed or cancelled).
    [[nodiscard]] uint32_t getSkippedCount() const { return FSkippedCount; }
    [[nodiscard]] uint32_t getSaveTotal() const { return FSaveTotal; }

protected:
    /// While true, save events wait in their ring (the flow has a question to ask first).
    [[nodiscard]] virtual bool holdsSaveEvents() const { return false; }
    void handleScanThreadEvent(ScanThreadEvent& event) override;
    void scanEnded(ErrorCodes::EResult result) override;

    /// The folder the item goes to: its category's folder, or the incomplete folder for an
    /// item whose bytes are not all there.
    [[nodiscard]] std::string targetFolderOf(const ScanResultItem& item) const;
    void handleFileSaveStarted(const SaveThreadEvent& event);
    void handleFileSaveCompleted(const SaveThreadEvent& event);
    void handleFileSaveFailed(const SaveThreadEvent& event, ErrorCodes::EResult result);
    /// A file saved, and one that was not: counted and reported, nothing more is queued.
    void recordSaveCompleted(const SaveThreadEvent& event);
    void recordSaveFailed(const SaveThreadEvent& event, ErrorCodes::EResult result);
    void finishSave();
    /// Stops the save thread and records the saves that ended before it stopped, then ends the
    /// step with result.
    void abortSave(ErrorCodes::EResult result);
    /// Stops the save thread and records what its ring still holds.
    void recordEndedSaves();
    /// Stops and deletes the save thread.
    void endSaveThread();

    std::unique_ptr<ScanResult> FScanResult;
    std::unique_ptr<DeviceIcons> FDeviceIcons;
    SaveEventHandler* FSaveEventHandler = nullptr;
    ErrorCodes::EResult FSaveAbortResult = ErrorCodes::resOK;
    bool FSavePaused = false;
    bool FInSaveDrain = false;
    /// The failed save the user is to decide about.
    struct SaveQuestion
    {
        ErrorCodes::EResult FResult = ErrorCodes::resOK;
        std::string FSource;
        std::string FTarget;
    };
    SaveQuestion FSaveQuestion;
    size_t FNextSaveIndex = 0;
    uint32_t FSavesPending = 0;
    uint32_t FSavedCount = 0;
    uint32_t FFailedCount = 0;
    uint32_t FIncompleteCount = 0;
    uint32_t FSkippedCount = 0;
    uint32_t FSaveTotal = 0;
    Utils::Time FSaveStartTime;
};

}  // namespace QMApp
