/*
 * Moves a tree of groups between memory and one stored file, leaving the file's syntax to parse()
 * and format(). With an empty FFileName there is nowhere to store, so each operation fails without
 * touching the disk. Creating never replaces an existing file, and saving replaces one only if its
 * current content still parses.
 */
#include "Configuration/FileStore.h"

#include "StoreFiles.h"

#include "Configuration/Group.h"
#include "Log/Log.h"
#include "Platform/Errno.h"

namespace Configuration
{
using namespace StoreFiles;

bool FileStore::create()
{
    std::string content;
    if (FFileName.empty() || readStoreFile(FFileName, content) != fsMissing)
        return false;
    // When format() gives nothing, EINVAL takes the place of a write error, so both failures are
    // reported the same way.
    const std::optional<std::string> empty = format(Group());
    const int error = empty ? writeStoreFile(FFileName, *empty, FForUser) : EINVAL;
    if (error != 0) {
        KX_LOG_THIS(Log::llWarning) << "Could not create the store file: " << Platform::errnoText(error);
    }
    return error == 0;
}

std::unique_ptr<Group> FileStore::load()
{
    std::string content;
    if (FFileName.empty())
        return nullptr;
    switch (readStoreFile(FFileName, content)) {
    case fsMissing:
        return nullptr;
    case fsUnreadable:
        KX_LOG_THIS(Log::llWarning) << "The store file cannot be read";
        return nullptr;
    case fsRead:
        break;
    }
    std::unique_ptr<Group> root = parse(content);
    if (!root) {
        KX_LOG_THIS(Log::llWarning) << "The store file is damaged; its values are not used";
    }
    return root;
}

bool FileStore::save(const Group& root)
{
    if (FFileName.empty())
        return false;
    // Tested before format(), because the XML writer recurses once per level.
    if (treeDepth(root) > kMaxDepth) {
        KX_LOG_THIS(Log::llError) << "Not saved: the groups nest deeper than " << kMaxDepth << " levels";
        return false;
    }
    const std::optional<std::string> content = format(root);
    if (!content)
        return false;
    std::string existing;
    const EFileState state = readStoreFile(FFileName, existing);
    // Writing now would destroy values that load() could not give the caller, so only a missing or
    // parseable file is replaced.
    if (state == fsUnreadable || (state == fsRead && !parse(existing))) {
        KX_LOG_THIS(Log::llError) << "Not saved: the stored file could not be loaded and keeps its values";
        return false;
    }
    const int error = writeStoreFile(FFileName, *content, FForUser);
    if (error != 0) {
        KX_LOG_THIS(Log::llError) << "Could not save the store file: " << Platform::errnoText(error);
    }
    return error == 0;
}

}  // namespace Configuration
