/*
 * Ties a completed work file to its event: the event owns the file from construction on.
 */
#include "QMApp/ScanThreadEvent.h"

#include "FileInf/FileInformation.h"
#include "Files/File.h"

namespace QMApp
{

ScanThreadEventFileRecoveryCompleted::ScanThreadEventFileRecoveryCompleted(
    std::unique_ptr<Files::File> workFile, std::unique_ptr<FileInf::FileInformation> information,
    std::string workFileName, bool partial)
    : ScanThreadEvent(steFileRecoveryCompleted),
      FWorkFile(std::move(workFile)),
      FFileInformation(std::move(information)),
      FWorkFileName(std::move(workFileName)),
      FPartial(partial)
{
}

// An event dropped unread deletes its work file, so no scratch space stays occupied. A reader that
// wants the file must move it out first.
ScanThreadEventFileRecoveryCompleted::~ScanThreadEventFileRecoveryCompleted()
{
    if (FWorkFile) {
        if (FWorkFile->isOpen())
            FWorkFile->close();
        FWorkFile->remove();
    }
}

}  // namespace QMApp
