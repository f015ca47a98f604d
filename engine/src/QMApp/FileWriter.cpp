#include "QMApp/FileWriter.h"

#include "Files/File.h"
#include "Log/Log.h"

#include <cerrno>

namespace QMApp
{

FileWriter::FileWriter(std::unique_ptr<Files::File> workFile, SpaceWait waitForSpace)
    : FWorkFile(std::move(workFile)), FWaitForSpace(std::move(waitForSpace))
{
    if (!FWorkFile)
        return;
    FFileName = FWorkFile->getFileName();
    const uint64_t size = FWorkFile->size();
    FSize = size == ~uint64_t(0) ? 0 : size;
    // The scratch space leaves the position wherever reserving the file left it.
    (void)FWorkFile->seek(0, 0);
}

FileWriter::~FileWriter()
{
    abort();
}

bool FileWriter::write(const uint8_t* data, uint32_t count)
{
    if (!FWorkFile)
        return false;
    uint32_t done = 0;
    while (done < count) {
        const uint32_t written = FWorkFile->write(data + done, count - done);
        done += written;
        FBytesWritten += written;
        if (done == count)
            break;
        const uint32_t error = FWorkFile->lastError();
        if ((error != ENOSPC && error != EDQUOT) || !FWaitForSpace) {
            KX_LOG(Log::llError) << "Could not write " << FFileName << ": " << error;
            return false;
        }
        KX_LOG(Log::llWarning) << "Out of space writing " << FFileName;
        if (!FWaitForSpace())
            return false;
        // What was written stays; the rest is tried again at the position reached.
    }
    return true;
}

void FileWriter::abort()
{
    if (!FWorkFile)
        return;
    FWorkFile->close();
    FWorkFile->remove();
    FWorkFile.reset();
}

void FileWriter::finish()
{
    if (!FWorkFile)
        return;
    // Without the cut, a file that came out shorter than announced would end in reserved zeros.
    if (!FWorkFile->setSize(FBytesWritten)) {
        KX_LOG(Log::llError) << "Could not cut " << FFileName << " to " << FBytesWritten << ": "
                             << FWorkFile->lastError();
    }
}

std::unique_ptr<Files::File> FileWriter::takeFile()
{
    return std::move(FWorkFile);
}

}  // namespace QMApp
