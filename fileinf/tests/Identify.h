#pragma once
// Whole-file identification of test data: bytes held in memory, or a file on disk.

#include "FileInf/FileInformation.h"
#include "FileInf/FileTypeIdentification.h"
#include "Files/File.h"
#include "MemoryView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace KxTest
{

/// The bytes as a file of blockSize-byte blocks; with 1, the view ends at the last byte.
inline std::unique_ptr<FileInf::FileInformation> identify(const std::vector<uint8_t>& bytes,
                                                          uint32_t blockSize = 1)
{
    MemoryView view(bytes, blockSize);
    return FileInf::identifyFileType(view, bytes.size());
}

/// The file read through the file layer, as the scan worker reads a copied file.
inline std::unique_ptr<FileInf::FileInformation> identify(const std::filesystem::path& path)
{
    Files::File file(path.string());
    EXPECT_TRUE(file.open(false)) << path;
    return FileInf::getFileInformation(file);
}

}  // namespace KxTest
