#pragma once
// Ownership of one open file descriptor.

namespace Platform
{

/// Owns a descriptor (or none, -1) and closes it when destroyed. Move-only.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : FDescriptor(descriptor) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : FDescriptor(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    [[nodiscard]] int get() const { return FDescriptor; }
    [[nodiscard]] bool isOpen() const { return FDescriptor >= 0; }
    /// Gives up ownership without closing.
    [[nodiscard]] int release()
    {
        const int descriptor = FDescriptor;
        FDescriptor = -1;
        return descriptor;
    }
    /// Closes the descriptor held; the errno of a failed close (the descriptor is gone
    /// either way), 0 after success or when none was held.
    int close();
    /// Closes the descriptor held, ignoring errors, and takes another.
    void reset(int descriptor = -1);

private:
    int FDescriptor = -1;
};

}  // namespace Platform
