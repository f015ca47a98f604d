#pragma once
// What the stores that keep the tree in one file share: where the file is, loading it whole or
// not at all, never saving over a file that failed to load, and replacing it in one step.
// A derived store says how a tree becomes text and back.

#include "Configuration/Store.h"

#include <memory>
#include <optional>
#include <string>

namespace Configuration
{

class FileStore : public Store
{
public:
    /// Groups nest at most this many levels below the root in a stored file.
    static constexpr int kMaxDepth = 64;

    /// Writes an empty tree; false without a file to use, or when the file exists (even
    /// damaged or unreadable).
    [[nodiscard]] bool create() override;
    /// Null without a file to use, or when it is missing, unreadable (logged) or malformed
    /// (logged).
    [[nodiscard]] std::unique_ptr<Group> load() override;
    /// False without a file, for a tree nested deeper than kMaxDepth or one the format cannot
    /// hold, and while the stored file cannot be read or is malformed; each refusal is logged
    /// and leaves the file as it is. Creates the missing folders.
    [[nodiscard]] bool save(const Group& root) override;

    /// The file; empty when the store has none to use.
    [[nodiscard]] const std::string& getFileName() const { return FFileName; }

protected:
    FileStore() = default;

    /// The tree the content holds, or null when it is malformed.
    [[nodiscard]] virtual std::unique_ptr<Group> parse(const std::string& content) const = 0;
    /// The content that holds the tree; nothing (after a log line) when the format cannot
    /// hold it.
    [[nodiscard]] virtual std::optional<std::string> format(const Group& root) const = 0;

    std::string FFileName;
    /// The file lies in the user's folders: it and the folders made for it belong to the user
    /// the program works for (see Platform/DelegatedUser.h).
    bool FForUser = false;
};

}  // namespace Configuration
