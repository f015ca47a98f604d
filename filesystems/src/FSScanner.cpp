/*
 * Sets up what the volume scanners share: the delegated view, the options and the file system
 * description.
 */
#include "FileSystems/FSScanner.h"

namespace FileSystems
{

FSScanner::FSScanner(const VolumeAnalyzerOptions& options, Utils::DataView* volumeView,
                     const FileSystemInfo& info)
    : Utils::DataViewDelegate(volumeView), FOptions(options), FFileSystemInfo(info)
{
}

FSScanner::~FSScanner() = default;

}  // namespace FileSystems
