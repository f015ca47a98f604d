/*
 * Writes a file system to a log describer as the name QM::getFileSystemName() gives it.
 */
#include "FileSystems/EFileSystem.h"

#include "Log/ObjectDescriber.h"
#include "QM/FileSystemName.h"

namespace FileSystems
{

void describe(EFileSystem fileSystem, Log::ObjectDescriber& describer)
{
    describer.value(QM::getFileSystemName(fileSystem));
}

}  // namespace FileSystems
