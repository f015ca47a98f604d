#pragma once
// Paths taken apart and tested, folders created and removed, temporary names. "/" is the
// separator. Each function has a UTF-8 form and a wide form (name ending in W) that
// behaves the same. None of them logs or keeps state; all may be called from any thread.

#include <cstdint>
#include <string>

namespace Files
{

/// In place: every backslash becomes "/" and each run of separators becomes one "/"
/// ("a//b/\\c" gives "a/b/c"; "//server" gives "/server").
void normalizePath(std::string& path);
void normalizePathW(std::wstring& path);

/// The text after the last point of the last path component, without the point; empty
/// when that component has no point ("photo.JPG" gives "JPG", "dir.old/file" nothing).
std::string extension(const std::string& path);
std::wstring extensionW(const std::wstring& path);

/// The text before the last "/", without it; empty when there is none.
std::string directoryPart(const std::string& path);
std::wstring directoryPartW(const std::wstring& path);

/// The text after the last "/"; the whole text when there is none.
std::string fileNamePart(const std::string& path);
std::wstring fileNamePartW(const std::wstring& path);

/// The file-name part up to its last point ("archive.tar.gz" gives "archive.tar", ".ini"
/// gives nothing); the whole file-name part when it has no point.
std::string stem(const std::string& path);
std::wstring stemW(const std::wstring& path);

/// Whether the text may serve as one file name: not empty, not starting with a point,
/// fewer than 260 UTF-16 units, no control character and none of * , / : ; ? and the
/// backslash. A UTF-8 text must also be valid UTF-8.
bool isValidFileName(const std::string& name);
bool isValidFileNameW(const std::wstring& name);

/// True for an existing entry that is not a folder. A path that cannot be queried for
/// another reason than "not there" (no permission, device error) counts as existing.
bool fileExists(const std::string& path);
bool fileExistsW(const std::wstring& path);

/// True for a folder, false for a file or a path that is not there; a path that cannot be
/// queried for another reason counts as a folder.
bool isDirectory(const std::string& path);
bool isDirectoryW(const std::wstring& path);

/// The size of a file in bytes; 0 for a folder or a path that cannot be queried.
uint64_t fileSize(const std::string& path);
uint64_t fileSizeW(const std::wstring& path);

/// Creates one folder; true when it was created.
bool createDirectory(const std::string& path);
bool createDirectoryW(const std::wstring& path);

/// Creates every missing folder along the path; true when the whole path is a folder
/// afterwards. A file in the way fails, and nothing beyond it is created.
bool createDirectories(const std::string& path);
bool createDirectoriesW(const std::wstring& path);

/// Deletes a file; true when it was deleted.
bool deleteFile(const std::string& path);
bool deleteFileW(const std::wstring& path);

/// Removes an empty folder; true when it was removed.
bool removeDirectory(const std::string& path);
bool removeDirectoryW(const std::wstring& path);

/// The mount point of the volume that holds the path, with a trailing "/" ("/" or
/// "/media/card/"); empty when it cannot be found. Two paths on one volume give the same
/// text, so a file can be moved rather than copied between them.
std::string volumePath(const std::string& path);
std::wstring volumePathW(const std::wstring& path);

/// A name in the temporary folder that no file has yet: the template's text before its
/// first "%", random digits, and the text after it. The file is not created. Empty when
/// the template has no "%" or no free name is found.
std::string tempFileName(const std::string& nameTemplate);
std::wstring tempFileNameW(const std::wstring& nameTemplate);

}  // namespace Files
