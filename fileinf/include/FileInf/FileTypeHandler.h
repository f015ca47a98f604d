#pragma once
// The base of every file-type handler. A handler decides whether a whole file is of its format
// family and, if so, fills the file's FileInformation with the exact type and what the file's
// header tells. Identification creates a handler when the file's first bytes match one of the
// handler's signatures, calls analyze() once and destroys it.
//
// Writing a handler:
//   class FileTypeGIF final : public FileTypeHandler
//   {
//   public:
//       using FileTypeHandler::FileTypeHandler;
//       bool analyze() override;               // read with getDataOrThrow(offset, length)
//       static const FileTypeHandlerEntry Entry;  // signatures + &createHandler<FileTypeGIF>
//   };
// then list &FileTypeGIF::Entry at its place in the registry (FileTypeRegistry.cpp).

#include "FileInf/FileInformation.h"
#include "Utils/DataViewDelegate.h"

#include <cstdint>
#include <memory>

namespace Log
{
class ObjectDescriber;
}

namespace FileInf
{

/// A handler is itself a view of the file: every offset it reads is an offset in the file,
/// served by the file's view underneath (FView, not owned, kept alive by the caller).
class FileTypeHandler : public Utils::DataViewDelegate
{
public:
    /// view: the whole file, kept alive by the caller for the handler's life. size: the file
    /// size. information: the record to fill, owned by the caller.
    FileTypeHandler(Utils::DataView* view, uint64_t size, FileInformation* information);
    ~FileTypeHandler() override;

    /// True when the file is of this handler's family, with FInformation filled through its
    /// setters. Structural refusals return false. Missing bytes raise Utils::DataAccessError
    /// (from getDataOrThrow); handlers let it pass: identification catches it, clears the
    /// record and tries the next handler, so a handler need not undo what it set.
    virtual bool analyze() = 0;

    /// Writes FSize; the view underneath is the file's and is left out.
    void describe(Log::ObjectDescriber& describer) const override;

protected:
    FileInformation* FInformation;  ///< not owned
    uint64_t FSize;                 ///< the file size given by identification
};

/// Creates a handler for a file (view, size, record to fill). Allocation failure throws
/// std::bad_alloc.
using CreateHandlerFunction = std::unique_ptr<FileTypeHandler> (*)(Utils::DataView* view,
                                                                    uint64_t size,
                                                                    FileInformation* information);

/// The creation function of handler class H, for the FCreateHandler of its registry entry.
template <class H>
std::unique_ptr<FileTypeHandler> createHandler(Utils::DataView* view, uint64_t size,
                                               FileInformation* information)
{
    return std::make_unique<H>(view, size, information);
}

}  // namespace FileInf
